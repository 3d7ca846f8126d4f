#pragma once
// A simulated PC for a driver test: a HID bus and serial ports (each empty
// until the test puts a receiver there), a tray-like process that holds the
// shared block (so the test can read and write it), the calibration screen,
// and the driver's own process, whose debug lines and output the test reads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/receiver/sim_hid_bus.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_os.h"
#include "sim/receiver/sim_serial_ports.h"
#include "shared/shared_block.h"

namespace wb::drivers::testing {

using platform::sim::JournalEntry;
using platform::sim::SimMachine;
using platform::sim::SimOs;
using wb::sim::Kernel;
using wb::sim::SimHidBus;
using wb::sim::SimSerialPorts;
using wb::sim::VirtualTime;

// Message 3034 as the calibration screen received it.
struct Report {
  int64_t wParam;
  int64_t lParam;
  bool operator==(const Report&) const = default;
};
inline void PrintTo(const Report& report, std::ostream* out) {
  *out << "3034(" << report.wParam << ", " << report.lParam << ")";
}

// Succeeds when `expected` appear in `lines` in this order (others may lie
// between); otherwise names the first line it did not find.
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

class DriverSim : public ::testing::Test {
 protected:
  // `program` names the driver's process in the journal; `path` is its executable.
  DriverSim(std::string program, std::string path) : program_(std::move(program)), path_(std::move(path)) {}
  ~DriverSim() override;
  // The processes end while the derived fixture's members, which their
  // threads and kernel actions may still touch, are alive.
  void TearDown() override;

  // A process that creates the shared block as the tray application does
  // and keeps it while the test runs.
  shared::SharedBlock& HoldSharedBlock(int32_t refNx = 4, int32_t refNy = 3, int32_t sideSpace = 5);
  // The calibration screen: a window of the tray process that records 3034
  // in `reports` and then tells `onReport`.
  void OpenCalibrationWindow(std::function<void(const Report&)> onReport = {});
  void StartDriverProcess(std::function<void(platform::Os&)> main);

  bool RunUntil(const std::function<bool()>& condition, VirtualTime forMs);
  bool RunUntilPreMode(int32_t value, VirtualTime forMs);

  // `preMode` now (0 before the block is there).
  int32_t PreMode() const { return block_ ? block_->PreModeValue() : 0; }
  // Records every change of `preMode` from now on, as a reader polling each
  // millisecond sees it.
  void WatchPreMode();
  // Every value `preMode` took while watched, ending with the current one.
  std::vector<int32_t> PreModeSteps();

  std::vector<std::string> DriverLog() { return machine.journal().DebugLines(program_); }
  bool Logged(const std::string& line) { return LoggedAt(line).has_value(); }
  std::optional<VirtualTime> LoggedAt(const std::string& line);
  std::vector<std::string> StandardOutput();
  std::vector<JournalEntry> MouseEvents() { return machine.journal().OfKind(JournalEntry::Kind::kMouseEvent); }
  bool Printed(const std::string& text);

  SimOs& Driver() { return *driver_; }
  bool DriverEnded() const { return driver_ && driver_->process().HasEnded(); }
  std::optional<int> DriverExitCode() const { return driver_->process().ExitCode(); }

  // WB_SIM_SEED picks another seed; a failing test prints the one it ran with.
  static uint64_t SimulationSeed();
  Kernel kernel{SimulationSeed()};
  SimHidBus bus{kernel};
  SimSerialPorts ports{kernel};
  SimMachine machine{kernel, bus, ports};
  std::vector<Report> reports;

  // Set by HoldSharedBlock, or by a fixture whose process opens the block.
  std::unique_ptr<SimOs> tray_;
  std::optional<shared::SharedBlock> block_;

 private:
  std::string program_;
  std::string path_;
  std::unique_ptr<SimOs> driver_;
  std::vector<int32_t> preModeSteps_;
  std::optional<Kernel::ActionId> preModeWatcher_;
};

}  // namespace wb::drivers::testing
