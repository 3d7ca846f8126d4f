/*
 * Builds the ZelvoHID simulated PC. The constructor writes a default HW.txt and turns each unplug
 * on the bus into a device-removal broadcast. Helpers plug a UsbReceiver, create or observe the
 * shared block, request calibration through the block, start the driver and read back the board's
 * commands.
 */
#include "tests/support/hid_sim_fixture.h"

#include <algorithm>

namespace wb::hiddriver::testing {

HidSim::HidSim() : DriverSim("ZelvoHID", kDriverPath) {
  bus.SetUnplugListener([this](SimHidBus::DeviceId) {
    machine.BroadcastDeviceChange(platform::kDeviceRemoveComplete, platform::kDeviceTypeInterface);
  });
  machine.files().AddFile(kHwPath, HwText({}));
}

std::shared_ptr<UsbReceiver> HidSim::PlugReceiver(receiver::BoardConfig config) {
  board = std::make_shared<UsbReceiver>(kernel, std::move(config));
  bus.Plug(board);
  return board;
}

shared::SharedBlock& HidSim::HoldSharedBlock(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  shared::SharedBlock& block = DriverSim::HoldSharedBlock(refNx, refNy, sideSpace);
  WatchPreMode();
  return block;
}

void HidSim::OpenCalibrationWindow(bool touchTargets) {
  if (!touchTargets) return DriverSim::OpenCalibrationWindow();
  DriverSim::OpenCalibrationWindow([this](const Report& report) {
    // Codes come with lParam 0, targets with their row's y.
    if (report.lParam == 0 || !board) return;
    board->SetScript(receiver::TouchOnTarget(static_cast<double>(report.wParam), static_cast<double>(report.lParam)));
  });
}

void HidSim::RequestCalibration(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  // The grid is written before CalibF, so the driver already finds the new grid when it sees the
  // request.
  block_->SetGrid(refNx, refNy, sideSpace);
  block_->SetCalibF(1);
}

void HidSim::ObserveSharedBlock() {
  tray_ = std::make_unique<SimOs>(machine, "observer", "C:\\suite\\observer.exe");
  tray_->Start([this](platform::Os& os) {
    // Polls each simulated millisecond until the driver has created the block, while Open still
    // gives an empty span.
    for (;;) {
      const std::span<std::byte> memory = os.sharedMemory.Open(shared::kBlockName, shared::kBlockSize);
      if (!memory.empty()) {
        block_.emplace(memory);
        break;
      }
      os.clock.Sleep(1);
    }
    // Keeps the observer process alive for the rest of the test.
    for (;;) os.clock.Sleep(60'000);
  });
  WatchPreMode();
}

void HidSim::StartDriver() {
  StartDriverProcess([](platform::Os& os) { hiddriver::RunUsbDriver(os); });
}

bool HidSim::RunUntilDriverEnds(VirtualTime forMs) {
  return RunUntil([this] { return DriverEnded(); }, forMs);
}

std::string HidSim::CommandLetters() const {
  std::string letters;
  for (const receiver::CommandRecord& record : board->Board().Commands()) {
    if (record.command == 'o') continue;
    letters += static_cast<char>(record.command);
  }
  return letters;
}

std::optional<VirtualTime> HidSim::CommandAt(uint8_t letter, size_t nth) const {
  for (const receiver::CommandRecord& record : board->Board().Commands()) {
    // Counts down only on matching letters; the post-decrement makes nth 0 the first match and nth
    // 1 the second.
    if (record.command == letter && nth-- == 0) return record.at;
  }
  return std::nullopt;
}

}  // namespace wb::hiddriver::testing
