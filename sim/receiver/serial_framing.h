#pragma once
// The receiver's serial framing: the board's output as plain bytes. Frames
// are the idle frame 0xFF and the data frame 0xFE + 10 bytes (the sample
// record); replies are their bytes alone. Host bytes are commands as sent.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/receiver/receiver_board.h"

namespace wb::receiver::serial {

std::vector<uint8_t> LineBytes(const Emission& emission);

// A decoded frame, as a host reading the line sees it.
struct Frame {
  bool light = false;  // a data frame (else an idle frame)
  uint16_t xWord = 0;  // unmasked
  uint16_t yWord = 0;
  uint8_t lightByte = 0;
  double U() const { return xWord * link::kUPerXWord; }
  double V() const { return yWord * link::kVPerYWord; }
};

// Splits a byte stream into frames the way the serial driver reads it:
// bytes other than 0xFE and 0xFF between frames are skipped.
class FrameReader {
 public:
  // Feeds bytes; returns the frames they complete.
  std::vector<Frame> Feed(const uint8_t* bytes, size_t count);
  size_t SkippedBytes() const { return skipped_; }

 private:
  std::vector<uint8_t> pending_;
  size_t skipped_ = 0;
};

}  // namespace wb::receiver::serial
