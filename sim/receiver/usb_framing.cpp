/*
 * Converts between board emissions and 9-byte USB reports, and between output reports and command
 * bytes. Payload sits at bytes 1..6 with its count at index 7 for input. For output, the count is
 * in byte 1 and the bytes are 2..4.
 */
#include "sim/receiver/usb_framing.h"

#include <algorithm>

namespace wb::receiver::usb {
namespace {

// Callers pass at most kPayloadBytes bytes, which keeps the copy inside bytes 1..6.
Report PayloadReport(const uint8_t* bytes, size_t count) {
  Report report{};
  std::copy(bytes, bytes + count, report.begin() + 1);
  report[kCountIndex] = static_cast<uint8_t>(count);
  return report;
}

}  // namespace

std::vector<Report> InputReports(const Emission& emission) {
  std::vector<Report> reports;
  const std::vector<uint8_t>& bytes = emission.bytes;
  // Only a sample of exactly kSampleRecordSize bytes is split 6 + 5; any other sample is chunked
  // like a reply.
  if (emission.kind == Emission::Kind::kSample && bytes.size() == link::kSampleRecordSize) {
    reports.push_back(PayloadReport(bytes.data(), 6));
    reports.push_back(PayloadReport(bytes.data() + 6, 5));
    return reports;
  }
  // Example: a 14-byte reply gives reports of 6, 6 and 2 bytes; an empty emission gives no report.
  for (size_t at = 0; at < bytes.size(); at += kPayloadBytes) {
    reports.push_back(PayloadReport(bytes.data() + at, std::min(kPayloadBytes, bytes.size() - at)));
  }
  return reports;
}

std::vector<uint8_t> CommandBytes(const Report& report) {
  // Byte 1 is capped at 3, so a larger count cannot read past byte 4.
  const size_t count = std::min<size_t>(report[1], kMaxCommandBytes);
  return {report.begin() + 2, report.begin() + 2 + count};
}

Report OutputReport(const std::vector<uint8_t>& bytes) {
  Report report{};
  const size_t count = std::min(bytes.size(), kMaxCommandBytes);
  report[1] = static_cast<uint8_t>(count);
  std::copy(bytes.begin(), bytes.begin() + count, report.begin() + 2);
  return report;
}

}  // namespace wb::receiver::usb
