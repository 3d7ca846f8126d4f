#pragma once
// The start-up step both drivers share: the calibration block kept in the
// board is downloaded and parsed, and a valid one gives the lookup tables
// and the screen outline, which goes back to the board.
#include <cstdint>
#include <functional>

#include "engine/sample_path.h"
#include "link/board_commands.h"
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/screen.h"
#include "shared/shared_block.h"

namespace wb::engine {

struct StoredCalibrationPorts {
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
  platform::Screen& screen;
};

// Where the two drivers' steps differ: when they beep and how long they
// leave the board after the outline.
struct StoredCalibrationStyle {
  // The driver's beep (ZelvoHID waits out a silenced beep, ZelvoCom does not).
  std::function<void(uint32_t frequencyHz, uint32_t durationMs)> beep;
  bool beepBeforeTables;          // else after them
  bool beepWhenOutlineTaken;      // a second beep when the board acknowledges the outline
  uint32_t settleAfterOutlineMs;  // a pause after the outline, acknowledged or not
  // Target margins from HW.txt, for the layout of the targets.
  float marginX;
  float marginY;
  // Told when the tables were built (true) or the block was found unusable
  // (false); the receiver view publishes the calibration from here.
  std::function<void(bool tablesBuilt)> tablesChanged = {};
};

// Downloads and parses the block (channel 'B'), logs "DownCal=..." and the
// counts, and lays out the targets. A block that does not parse is reported
// on the debugger and standard output and leaves the tables empty.
void LoadStoredCalibration(link::BoardCommands& board, const link::BoardFeatures& features, SamplePath& samplePath,
                           shared::SharedBlock& block, StoredCalibrationPorts ports,
                           const StoredCalibrationStyle& style);

}  // namespace wb::engine
