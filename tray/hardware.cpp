/*
 * Controls the supervisor through the shared block. A start resets driver liveness and launches
 * the supervisor hidden. A calibration request writes the grid and margin before raising CalibF.
 * An abort restart closes the supervisor, clears the calibration fields and starts it again.
 * Factory holds one Zelvo at a time and answers false or kStopped's value when it has none.
 * CreateSharedBlock maps the block, writes the tray's start-up values and loads the hardware
 * parameters into it.
 */
#include "tray/hardware.h"

#include <string>

#include "datafiles/calibration_margin.h"
#include "datafiles/hardware_parameters.h"
#include "datafiles/program_directory.h"
#include "tray/tray_resources.h"

namespace wb::tray {

using shared::offset::kCalRows;
using shared::offset::kRefNx;
using shared::offset::kRefNy;

bool Zelvo::Start() {
  // A single backslash joins directory and name; Windows reads a doubled one the same.
  const std::string path = datafiles::ProgramFilePath(os_.files, shared::names::kSupervisorExe);
  // Liveness goes to 0 before the launch, so no value from an earlier driver carries into the new
  // run.
  block_.SetDriverLiveness(0);
  return os_.processes.LaunchHidden(path).started;
}

bool Zelvo::RequestCalibration(GridChoice grid) {
  const int32_t margin = datafiles::ReadCalibrationMargin(os_.files);
  // Rows go to both kCalRows and kRefNy, and columns go to kRefNx: the 12-point choice {4, 3}
  // writes 3, 3 and 4.
  block_.WriteWord(kCalRows, grid.rows);
  block_.WriteWord(kRefNy, grid.rows);
  block_.WriteWord(kRefNx, grid.columns);
  block_.WriteWord(shared::offset::kSideSpace, margin);
  // Last, so that a driver that sees the request also sees the grid.
  block_.SetCalibF(1);
  return true;
}

void Zelvo::Stop() {
  const platform::WindowId window = os_.windows.FindByTitle(shared::names::kSupervisorWindowTitle);
  if (window != platform::kNoWindow) os_.windows.Send(window, message::kClose, 0, 0);
  // The one-second pause follows whether or not a window was found, so RestartAfterAbort resets
  // the fields only after it.
  os_.clock.Sleep(1000);
}

bool Zelvo::RestartAfterAbort() {
  Stop();
  block_.SetDriverLiveness(-1);
  block_.WriteWord(shared::offset::kReserved50, 0);
  block_.SetCalibF(0);
  block_.WriteWord(kCalRows, 0);
  block_.SetBoardPresentByte(0);
  return Start();
}

bool Factory::StartHardware() {
  if (hardware_) return true;
  hardware_ = std::make_unique<Zelvo>(os_, block_);
  if (hardware_->Start()) return true;
  // Dropping the object lets the next StartHardware try again.
  hardware_.reset();
  return false;
}

void Factory::StopHardware() {
  if (!hardware_) return;
  hardware_->Stop();
  hardware_.reset();
}

bool Factory::RestartHardware() {
  StopHardware();
  return StartHardware();
}

bool Factory::RequestCalibration(GridChoice grid) { return hardware_ && hardware_->RequestCalibration(grid); }

bool Factory::RestartAfterAbort() { return hardware_ && hardware_->RestartAfterAbort(); }

int32_t Factory::GetPreMode() {
  return hardware_ ? hardware_->GetPreMode() : static_cast<int32_t>(shared::PreMode::kStopped);
}

std::optional<shared::SharedBlock> CreateSharedBlock(platform::Os& os) {
  const std::span<std::byte> memory =
      os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection);
  // A view shorter than kBlockSize yields nullopt, and nothing is written.
  if (memory.size() < shared::kBlockSize) return std::nullopt;
  shared::SharedBlock block(memory);
  // An existing block (a stand-alone USB driver made it) is taken over as it is.
  block.WriteTrayInitialValues();
  datafiles::LoadTrayHardwareParameters(os.files, block);
  return block;
}

}  // namespace wb::tray
