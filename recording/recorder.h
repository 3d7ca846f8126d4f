#pragma once
// Turns what the drivers publish in the shared block's view channel into a
// recording: the header from the identity and calibration sections and
// `preMode`, then a record for every entry, a board record whenever a
// section changes, a premode record for every status seen, and a missed
// record wherever the recorder fell behind. Pure: the caller polls it and
// appends the bytes it returns to the file.
#include <cstdint>
#include <optional>
#include <string>

#include "recording/recording_format.h"
#include "shared/view_channel.h"

namespace wb::recording {

// The header fields the view channel and the block know now.
Header HeaderFromBlock(const shared::view::ViewReader& reader, const shared::SharedBlock& block);

class Recorder {
 public:
  // Records what the drivers publish from now on.
  explicit Recorder(shared::SharedBlock block);

  // The header; `nowMs` on the drivers' clock starts the recording's time.
  std::string Start(uint32_t nowMs, std::string started);
  // Records for everything published since the last call.
  std::string Poll(uint32_t nowMs);

  uint32_t ElapsedMs(uint32_t nowMs) const { return nowMs - startMs_; }
  uint64_t Bytes() const { return bytes_; }
  uint64_t Missed() const { return missed_; }

 private:
  std::string Append(const Record& record);
  uint32_t TimeOf(uint32_t driverMs) const;

  shared::SharedBlock block_;
  shared::view::ViewReader reader_;
  uint32_t startMs_ = 0;
  Header written_;  // what the header and the board records have said so far
  uint32_t session_ = 0;
  uint64_t bytes_ = 0;
  uint64_t missed_ = 0;
};

}  // namespace wb::recording
