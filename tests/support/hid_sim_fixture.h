#pragma once
// A simulated PC for ZelvoHID: the receiver model on the simulated HID bus,
// HW.txt beside the program, and ZelvoHID's own process.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hiddriver/usb_driver.h"
#include "sim/receiver/pen_script.h"
#include "sim/receiver/receiver_board.h"
#include "tests/support/driver_sim_fixture.h"
#include "tests/support/hw_text.h"

namespace wb::hiddriver::testing {

using drivers::testing::InOrder;
using drivers::testing::JournalEntry;
using drivers::testing::Kernel;
using drivers::testing::Report;
using drivers::testing::SimHidBus;
using drivers::testing::SimOs;
using drivers::testing::VirtualTime;
using wb::sim::UsbReceiver;

constexpr const char* kDriverPath = "C:\\suite\\ZelvoHID.exe";
constexpr const char* kHwPath = "C:\\suite\\HW.txt";

struct CommandSummary {
  VirtualTime at;
  uint8_t command;
  size_t dataBytes;
};

class HidSim : public drivers::testing::DriverSim {
 protected:
  HidSim();

  std::shared_ptr<UsbReceiver> PlugReceiver(receiver::BoardConfig config = {});
  shared::SharedBlock& HoldSharedBlock(int32_t refNx = 4, int32_t refNy = 3, int32_t sideSpace = 5);
  // The calibration screen. With `touchTargets` a person touches each target
  // shown, 300 ms after it appears, for 400 ms.
  void OpenCalibrationWindow(bool touchTargets = false);
  // Asks for a calibration as the tray does (grid, margin, then CalibF).
  void RequestCalibration(int32_t refNx, int32_t refNy, int32_t sideSpace = 5);
  // The observer process opens the block the driver created itself.
  void ObserveSharedBlock();
  void StartDriver();
  bool RunUntilDriverEnds(VirtualTime forMs);

  shared::SharedBlock& Block() { return *block_; }
  // The commands the board received, without the filler of the reset sequence.
  std::string CommandLetters() const;
  // When the board received its n-th command `letter` (0-based).
  std::optional<VirtualTime> CommandAt(uint8_t letter, size_t nth = 0) const;

  std::shared_ptr<UsbReceiver> board;
};

}  // namespace wb::hiddriver::testing
