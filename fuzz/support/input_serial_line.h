#pragma once
// A serial line whose bytes are fuzz inputs: every read hands out as many of
// the input's bytes as the input chooses (never more than the caller asked
// for), or comes back empty (a time-out), or fails. Each read takes its
// selector from the input's end and its bytes from the front. When an input
// is used up the line asks for the next one; without one it stays silent.
// A limit on the reads that come back with nothing, among any 64 in a row,
// keeps a reader that gives up on a silent line from ending, where a target
// can afford that only rarely.
// The line's time passes with the bytes (38400 baud, about four bytes per
// millisecond) and with every empty read's time-out.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "fuzz/support/invariant.h"
#include "fuzz/support/quiet_ports.h"

namespace wb::fuzz {

class InputSerialLine {
 public:
  static constexpr uint8_t kEmptyRead = 0;
  static constexpr uint8_t kFailedRead = 1;
  static constexpr uint32_t kBytesPerMs = 4;
  // An empty read under the working time-outs: 200 ms + 5 ms per byte asked.
  static constexpr uint32_t kTimeoutMs = 200;
  static constexpr uint32_t kTimeoutMsPerByte = 5;

  struct Hooks {
    // May claim a selector for what other threads or processes do between
    // two reads; the read then takes the next selector.
    std::function<bool(uint8_t selector)> sideStep;
    // The input the line carries now, and the one that follows a used-up
    // one; without them (or a null) the line stays silent.
    std::function<FuzzedDataProvider*()> currentInput;
    std::function<FuzzedDataProvider*()> nextInput;
  };

  // `maxQuietReadsInARow`: a reader that goes on reading a line that gave
  // nothing for longer than this would never notice the receiver is gone.
  InputSerialLine(QuietClock& clock, Hooks hooks, uint64_t maxQuietReadsInARow)
      : clock_(clock), hooks_(std::move(hooks)), maxQuietReadsInARow_(maxQuietReadsInARow) {}

  int Read(uint8_t* buffer, size_t capacity) {
    for (;;) {
      if (!HaveInput()) return TimedOut(capacity);
      const uint8_t selector = input_->ConsumeIntegral<uint8_t>();
      if (hooks_.sideStep && hooks_.sideStep(selector)) continue;
      std::vector<uint8_t> bytes;
      if (selector > kFailedRead) bytes = input_->ConsumeBytes<uint8_t>(std::min<size_t>(capacity, selector - 1u));
      if (bytes.empty() && std::popcount(history_ << 1) + 1 > quietReadsPer64) {
        // The line comes back only with the next input.
        input_->ConsumeRemainingBytes<uint8_t>();
        continue;
      }
      if (selector == kFailedRead) return Quiet(-1);
      if (bytes.empty()) return TimedOut(capacity);
      quietReadsInARow_ = 0;
      history_ <<= 1;
      std::copy(bytes.begin(), bytes.end(), buffer);
      bytesOnLine_ += bytes.size();
      clock_.now += static_cast<uint32_t>(bytesOnLine_ / kBytesPerMs);
      bytesOnLine_ %= kBytesPerMs;
      return static_cast<int>(bytes.size());
    }
  }

  // How many of any 64 reads in a row may come back with nothing (time-outs
  // and failed calls); a read that would pass it drops the rest of the
  // current input, and the line waits for the next one.
  int quietReadsPer64 = 64;

 private:
  bool HaveInput() {
    if (input_ == nullptr && hooks_.currentInput) input_ = hooks_.currentInput();
    while (input_ == nullptr || input_->remaining_bytes() == 0) {
      input_ = hooks_.nextInput ? hooks_.nextInput() : nullptr;
      if (input_ == nullptr) return false;
    }
    return true;
  }

  int TimedOut(size_t capacity) {
    clock_.now += kTimeoutMs + kTimeoutMsPerByte * static_cast<uint32_t>(std::min<size_t>(capacity, 1000));
    return Quiet(0);
  }

  int Quiet(int result) {
    history_ = (history_ << 1) | 1;
    if (++quietReadsInARow_ > maxQuietReadsInARow_) InvariantBroken();
    return result;
  }

  QuietClock& clock_;
  Hooks hooks_;
  uint64_t maxQuietReadsInARow_;
  FuzzedDataProvider* input_ = nullptr;
  size_t bytesOnLine_ = 0;
  uint64_t quietReadsInARow_ = 0;
  uint64_t history_ = 0;  // the last 64 reads, the latest in bit 0: 1 came back with nothing
};

}  // namespace wb::fuzz
