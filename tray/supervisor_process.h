#pragma once
// The tray application's hold on the suite: the shared block it creates, and
// the supervisor it starts, stops and restarts.
#include <cstdint>
#include <optional>

#include "platform/ports/os.h"
#include "shared/shared_block.h"

namespace wb::tray {

// The calibration grid chosen in the 9/12-point dialog.
struct GridChoice {
  int32_t columns = 3;
  int32_t rows = 3;
  bool operator==(const GridChoice&) const = default;
};

// The tray's handle on the supervisor process: it launches Zelvo.exe from
// the tray's own folder, closes it through its window, and asks the driver
// for a calibration through the shared block. Until a launch succeeds there
// is no supervisor: a request is refused and the driver status reads -1.
class SupervisorProcess {
 public:
  SupervisorProcess(platform::Os& os, shared::SharedBlock block) : os_(os), block_(block) {}

  // Launches the supervisor unless it was launched; false when that fails.
  bool Start();
  // Takes over a supervisor another program launched (zelvoctl start, for
  // a later zelvoctl): from now on it counts as launched.
  void Adopt() { launched_ = true; }
  // Closes a launched supervisor (WM_CLOSE to its window, then 1 s).
  void Stop();
  bool Restart();
  // Writes the grid and the margin, then raises `CalibF`.
  bool RequestCalibration(GridChoice grid);
  // Closes the supervisor, resets the calibration and liveness fields, and
  // launches it again.
  bool RestartAfterAbort();
  int32_t PreMode() const;

 private:
  bool Launch();
  void Close();

  platform::Os& os_;
  shared::SharedBlock block_;
  bool launched_ = false;
};

// Creates (or opens) `ScwMapFile`, writes the start-up values and copies the
// four HW.txt values into it. nullopt when it cannot be created or mapped.
std::optional<shared::SharedBlock> CreateSharedBlock(platform::Os& os);

}  // namespace wb::tray
