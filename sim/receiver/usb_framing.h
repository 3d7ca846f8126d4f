#pragma once
// The receiver's USB framing: 9-byte input reports (report id, six payload
// bytes, the payload count in byte 7, one unused byte) and 9-byte output
// reports (report id, command count 0..3 in byte 1, command bytes 2..4; a
// count of 0 is a keep-alive).
#include <array>
#include <cstdint>
#include <vector>

#include "sim/receiver/receiver_board.h"

namespace wb::receiver::usb {

constexpr size_t kReportSize = 9;
constexpr size_t kPayloadBytes = 6;
constexpr size_t kCountIndex = 7;
constexpr size_t kMaxCommandBytes = 3;
using Report = std::array<uint8_t, kReportSize>;

// A sample record goes out as two reports: 0xFE and the next five record
// bytes (count 6), then the last five (count 5, the LightByte in byte 4).
// A no-light marker is one report of count 1. Replies fill reports of up to
// six bytes.
std::vector<Report> InputReports(const Emission& emission);

// The command bytes of an output report; none for a keep-alive. A count
// above 3 is cut to the three bytes a report can hold.
std::vector<uint8_t> CommandBytes(const Report& report);

// The host side of output reports, for tests: `bytes` (at most 3) as one report.
Report OutputReport(const std::vector<uint8_t>& bytes);

}  // namespace wb::receiver::usb
