#include "tray/supervisor_process.h"

#include <string>

#include "datafiles/calibration_margin.h"
#include "datafiles/hardware_parameters.h"
#include "datafiles/program_directory.h"
#include "tray/tray_resources.h"

namespace wb::tray {

using shared::offset::kCalRows;
using shared::offset::kRefNx;
using shared::offset::kRefNy;

bool SupervisorProcess::Launch() {
  // A single backslash joins directory and name; Windows reads a doubled one the same.
  const std::string path = datafiles::ProgramFilePath(os_.files, shared::names::kSupervisorExe);
  block_.SetDriverLiveness(0);
  return os_.processes.LaunchHidden(path).started;
}

void SupervisorProcess::Close() {
  const platform::WindowId window = os_.windows.FindByTitle(shared::names::kSupervisorWindowTitle);
  if (window != platform::kNoWindow) os_.windows.Send(window, message::kClose, 0, 0);
  os_.clock.Sleep(1000);
}

bool SupervisorProcess::Start() {
  if (!launched_) launched_ = Launch();
  return launched_;
}

void SupervisorProcess::Stop() {
  if (!launched_) return;
  Close();
  launched_ = false;
}

bool SupervisorProcess::Restart() {
  Stop();
  return Start();
}

bool SupervisorProcess::RequestCalibration(GridChoice grid) {
  if (!launched_) return false;
  const int32_t margin = datafiles::ReadCalibrationMargin(os_.files);
  block_.WriteWord(kCalRows, grid.rows);
  block_.WriteWord(kRefNy, grid.rows);
  block_.WriteWord(kRefNx, grid.columns);
  block_.WriteWord(shared::offset::kSideSpace, margin);
  // Last, so that a driver that sees the request also sees the grid.
  block_.SetCalibF(1);
  return true;
}

// The supervisor counts as launched afterwards even when the new launch
// fails: the next restart tries again.
bool SupervisorProcess::RestartAfterAbort() {
  if (!launched_) return false;
  Close();
  block_.SetDriverLiveness(-1);
  block_.WriteWord(shared::offset::kReserved50, 0);
  block_.SetCalibF(0);
  block_.WriteWord(kCalRows, 0);
  block_.SetBoardPresentByte(0);
  return Launch();
}

int32_t SupervisorProcess::PreMode() const {
  return launched_ ? block_.PreModeValue() : static_cast<int32_t>(shared::PreMode::kStopped);
}

std::optional<shared::SharedBlock> CreateSharedBlock(platform::Os& os) {
  const std::span<std::byte> memory =
      os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection);
  if (memory.size() < shared::kBlockSize) return std::nullopt;
  shared::SharedBlock block(memory);
  // An existing block (a stand-alone USB driver made it) is taken over as it is.
  block.WriteTrayInitialValues();
  datafiles::LoadTrayHardwareParameters(os.files, block);
  return block;
}

}  // namespace wb::tray
