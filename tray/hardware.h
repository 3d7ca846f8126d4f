#pragma once
// The tray application's hold on the suite: the shared block it creates, and
// the supervisor it starts, stops and restarts through a factory that owns
// at most one hardware object.
#include <cstdint>
#include <memory>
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

// What the tray asks of whatever drives the mouse.
class HardForMouse {
 public:
  virtual ~HardForMouse() = default;
  // Starts the supervisor; true when it was launched.
  virtual bool Start() = 0;
  // Writes the grid and the margin, then raises `CalibF`.
  virtual bool RequestCalibration(GridChoice grid) = 0;
  // Closes the supervisor.
  virtual void Stop() = 0;
  // Closes the supervisor, resets the calibration and liveness fields, and
  // starts it again.
  virtual bool RestartAfterAbort() = 0;
  virtual int32_t GetPreMode() = 0;
};

// The supervisor program beside the tray executable.
class Zelvo final : public HardForMouse {
 public:
  Zelvo(platform::Os& os, shared::SharedBlock block) : os_(os), block_(block) {}
  bool Start() override;
  bool RequestCalibration(GridChoice grid) override;
  void Stop() override;
  bool RestartAfterAbort() override;
  int32_t GetPreMode() override { return block_.PreModeValue(); }

 private:
  platform::Os& os_;
  shared::SharedBlock block_;
};

class Factory {
 public:
  Factory(platform::Os& os, shared::SharedBlock block) : os_(os), block_(block) {}

  // Creates the hardware object and starts it, unless one exists; a
  // hardware object that cannot start is dropped again.
  bool StartHardware();
  void StopHardware();
  bool RestartHardware();
  // 0 (false) without a hardware object.
  bool RequestCalibration(GridChoice grid);
  bool RestartAfterAbort();
  // -1 (no driver) without a hardware object.
  int32_t GetPreMode();

 private:
  platform::Os& os_;
  shared::SharedBlock block_;
  std::unique_ptr<HardForMouse> hardware_;
};

// Creates (or opens) `ScwMapFile`, writes the start-up values and copies the
// four HW.txt values into it. nullopt when it cannot be created or mapped.
std::optional<shared::SharedBlock> CreateSharedBlock(platform::Os& os);

}  // namespace wb::tray
