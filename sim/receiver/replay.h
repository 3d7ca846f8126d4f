#pragma once
// A recording served back as the same board: its identity, its replies
// (the type reply and identification as recorded, answered by the board's
// own command state machine), the calibration it kept, and its stream at
// the recorded times. The stream is cut into runs at the run and hold
// commands the driver sent; run k plays from the k-th run command the
// replaying driver sends, its records at their recorded distance from that
// command. Recorded replies are not replayed byte for byte: the board
// answers the commands it gets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording/recording_format.h"
#include "sim/receiver/receiver_board.h"

namespace wb::receiver {

struct TimedPointerCall {
  BoardTime at = 0;  // ms since the recording began
  recording::PointerCall call;
};

struct Replay {
  recording::LinkKind link = recording::LinkKind::kUnknown;
  recording::UsbIdentity usb;
  int serialPort = 0;
  // Identity, replies, stored calibration and the recorded stream.
  BoardConfig config;
  // The recorded driver's own pointer calls: what a replay should reproduce.
  std::vector<TimedPointerCall> pointer;
  // What the recording lacked and the replay made up, and what it left out.
  std::vector<std::string> notes;
};

struct ReplayResult {
  std::optional<Replay> replay;
  std::string error;
};

ReplayResult ReplayOf(const recording::Recording& recording);
ReplayResult ReplayOfBytes(std::span<const uint8_t> bytes);

}  // namespace wb::receiver
