#pragma once
// The standalone receiver's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/receiver/receiver_board.h"

namespace wb::receiver::tool {

// A receiver of the loopback mode, numbered from 1 in the order given.
struct LoopbackBoardOption {
  enum class Kind { kUsb, kSerial };
  Kind kind = Kind::kUsb;
  std::string instanceId;  // USB boards; the serial board's bridge has a fixed one
};

struct ToolOptions {
  std::string ptyLink;
  // Set: serve the loopback wire on this port of 127.0.0.1 (0: any free port).
  std::optional<uint16_t> loopbackPort;
  std::vector<LoopbackBoardOption> loopbackBoards;
  std::string controlPath;
  std::string logPath;
  BoardConfig board;
  std::optional<PenTimeline> script;
  // --replay: the recording's file and what the replay made up or left out.
  std::string replayPath;
  std::vector<std::string> replayNotes;
  bool help = false;
  // --where X,Y: print where the board's camera puts that screen point, and end.
  std::optional<std::pair<double, double>> where;
};

struct ParsedOptions {
  std::optional<ToolOptions> options;
  std::string error;
};

// Reads the arguments (and the files they name). `portVariable` is the
// value of WB_LOOPBACK_PORT, for "--loopback env".
ParsedOptions ParseToolOptions(const std::vector<std::string>& args, const char* portVariable = nullptr);
const char* UsageText();

// A replayed board's host steps (calibration requests) go to standard
// error as "receiver-model: replay: calibrate NX NY SIDESPACE", for a
// harness that can write the shared block. Paced kAwaitDone, the board's
// run then waits until the harness says the step is done.
void AnnounceHostSteps(ReceiverBoard& board,
                       ReceiverBoard::HostStepPacing pacing = ReceiverBoard::HostStepPacing::kImmediate);

}  // namespace wb::receiver::tool
