/*
 * Reads one connection's bytes either as lines or as fixed-size reports, both drawn from the
 * received_ buffer. ReadLine moves bytes through the LineReader into a queue of whole lines, and
 * ReadReport cuts reports off the front of received_. Each sets one deadline on entry and loops on
 * ReceiveBefore, so many short receives still end at the first time-out. ReadLine hands all of
 * received_ to the LineReader, so a stream is read one way, not both.
 */
#include "platform/loopback/wire_stream.h"

#include <algorithm>
#include <chrono>

namespace wb::platform::loopback {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline DeadlineIn(uint32_t timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

uint32_t MsLeft(Deadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<uint32_t>(left);
}

}  // namespace

std::optional<std::string> WireStream::ReadLine(uint32_t timeoutMs) {
  const Deadline deadline = DeadlineIn(timeoutMs);
  for (;;) {
    if (!received_.empty()) {
      // All received bytes go to the line reader at once, so the extra lines from one receive wait
      // in pendingLines_ for later calls.
      for (std::string& line : lines_.Feed(received_)) pendingLines_.push_back(std::move(line));
      received_.clear();
    }
    if (!pendingLines_.empty()) {
      std::string line = std::move(pendingLines_.front());
      pendingLines_.erase(pendingLines_.begin());
      return line;
    }
    if (!ReceiveBefore(deadline)) return std::nullopt;
  }
}

ReportRead WireStream::ReadReport(HidReport& report, uint32_t timeoutMs) {
  const Deadline deadline = DeadlineIn(timeoutMs);
  // A reader that keeps up finds nothing left over and receives one report
  // at a time; only one that fell behind asks what else has arrived.
  bool mayHaveMore = received_.size() >= kHidReportSize;
  while (received_.size() < kHidReportSize) {
    const size_t before = received_.size();
    if (!ReceiveBefore(deadline)) return Closed() ? ReportRead::kClosed : ReportRead::kTimedOut;
    // A receive that filled a whole chunk may have left more in the socket, so the rest is fetched
    // without waiting before trimming.
    mayHaveMore = received_.size() - before == kReceiveChunkBytes;
  }
  if (mayHaveMore) socket_->ReceivePending(received_);
  // Trimming before the copy means the report handed out is the oldest of the newest ones kept.
  DropAllButNewest();
  std::copy_n(received_.begin(), kHidReportSize, report.begin());
  received_.erase(0, kHidReportSize);
  return ReportRead::kReport;
}

// A wait that ends early (an interrupted poll) is taken up again.
bool WireStream::ReceiveBefore(Deadline deadline) {
  for (;;) {
    const uint32_t left = MsLeft(deadline);
    // A closed socket ends the wait at once, and a deadline already passed returns false before
    // any receive.
    if (!socket_->Connected() || left == 0) return false;
    if (socket_->Receive(received_, left)) return true;
  }
}

void WireStream::DropAllButNewest() {
  constexpr size_t kKeptBytes = kHidInputBufferReports * kHidReportSize;
  // A partial report at the end is kept. With a report size of 9 and two reports kept, 40 bytes
  // hold 36 whole bytes, so 18 are erased, leaving two reports and 4 bytes of the next.
  const size_t wholeBytes = received_.size() - received_.size() % kHidReportSize;
  if (wholeBytes > kKeptBytes) received_.erase(0, wholeBytes - kKeptBytes);
}

}  // namespace wb::platform::loopback
