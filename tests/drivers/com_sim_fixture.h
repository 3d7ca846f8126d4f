/*
 * Runs the serial driver and a tray-like process as simulated processes on one virtual-time
 * kernel. A test attaches receivers to ports, calls HoldSharedBlock before anything that touches
 * the block or the tray, may open the calibration window, starts the driver, then advances time
 * with RunUntil or RunUntilPreMode. Results are read afterwards from the ZelvoCom process's
 * journal entries, the recorded calibration reports and mainResult.
 */
#pragma once
// A simulated PC for the serial driver: serial ports with receivers or empty
// ports behind them, a tray-like process that holds the shared block (so the
// test can read and write it), and the driver's own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/serial_driver.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_os.h"
#include "platform/sim/sim_serial_ports.h"
#include "shared/shared_block.h"

namespace wb::comdriver::testing {

using platform::sim::JournalEntry;
using platform::sim::SimMachine;
using platform::sim::SimOs;
using wb::sim::Kernel;
using wb::sim::SerialReceiver;
using wb::sim::SimSerialPorts;
using wb::sim::VirtualTime;

constexpr const char* kDriverPath = "C:\\suite\\ZelvoCom.exe";

class ComSim : public ::testing::Test {
 protected:
  // Ends the driver's process before the tray's, while the kernel, ports and machine they run on
  // still exist.
  ~ComSim() override {
    driver_.reset();
    tray_.reset();
  }

  // The ports and the test share the receiver, so the test can keep driving it after attaching.
  std::shared_ptr<SerialReceiver> AttachReceiver(int port, receiver::BoardConfig config = {}) {
    auto receiver = std::make_shared<SerialReceiver>(kernel, std::move(config));
    ports.Attach(port, receiver);
    return receiver;
  }

  // A process that creates the shared block as the tray application does
  // and keeps it while the test runs.
  shared::SharedBlock& HoldSharedBlock(int32_t refNx = 4, int32_t refNy = 3, int32_t sideSpace = 5) {
    tray_ = std::make_unique<SimOs>(machine, "Velmora", "C:\\suite\\Velmora.exe");
    tray_->Start([this, refNx, refNy, sideSpace](platform::Os& os) {
      block_.emplace(os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection));
      block_->WriteTrayInitialValues();
      block_->SetGrid(refNx, refNy, sideSpace);
      // Sleeping forever keeps the process, and with it the block, alive for the whole test.
      for (;;) os.clock.Sleep(60'000);
    });
    // One unit of virtual time lets the tray body create the block before it is dereferenced
    // below.
    kernel.RunFor(1);
    return *block_;
  }

  // The calibration screen: a window of the tray process that records 3034.
  void OpenCalibrationWindow() {
    // Needs HoldSharedBlock first, as it uses tray_; every message returns 0 and only the report
    // message is recorded.
    machine.CreateWindow(tray_->process(), shared::names::kCalibrationWindowTitle,
                         [this](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                           if (message == shared::kCalibrationReportMessage) {
                             reports.push_back({static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
                           }
                           return 0;
                         });
  }

  void StartDriver() {
    driver_ = std::make_unique<SimOs>(machine, "ZelvoCom", kDriverPath);
    driver_->Start([this](platform::Os& os) {
      engine::SerialDriver driver(os, nullptr);
      // mainResult stays empty until Main returns.
      mainResult = driver.Main();
    });
  }

  bool RunUntil(const std::function<bool()>& condition, VirtualTime forMs) {
    // The deadline is relative to the current virtual time.
    return kernel.RunUntilCondition(condition, kernel.Now() + forMs);
  }
  bool RunUntilPreMode(int32_t value, VirtualTime forMs) {
    // Needs HoldSharedBlock first, as it reads block_.
    return RunUntil([&] { return block_->PreModeValue() == value; }, forMs);
  }

  std::vector<std::string> DebugLines() { return machine.journal().DebugLines("ZelvoCom"); }
  bool Logged(const std::string& line) {
    const auto lines = DebugLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::optional<VirtualTime> TimeOfLine(const std::string& line) {
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kDebugLine)) {
      // Only the first matching line's time is returned.
      if (entry.process == "ZelvoCom" && entry.text == line) return entry.time;
    }
    return std::nullopt;
  }
  std::vector<std::string> StandardOutput() {
    std::vector<std::string> out;
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kStandardOutput)) {
      if (entry.process == "ZelvoCom") out.push_back(entry.text);
    }
    return out;
  }
  bool Printed(const std::string& text) {
    const auto out = StandardOutput();
    return std::find(out.begin(), out.end(), text) != out.end();
  }
  SimOs& Driver() { return *driver_; }

  // Declared before ports and machine, which take it at construction, since members are built in
  // declaration order.
  Kernel kernel{7};
  platform::sim::EmptyHidBus hidBus;
  SimSerialPorts ports{kernel};
  SimMachine machine{kernel, hidBus, ports};
  std::optional<int> mainResult;
  struct Report {
    int64_t wParam;
    int64_t lParam;
    bool operator==(const Report&) const = default;
  };
  std::vector<Report> reports;

 private:
  std::optional<shared::SharedBlock> block_;
  std::unique_ptr<SimOs> tray_;
  std::unique_ptr<SimOs> driver_;
};

}  // namespace wb::comdriver::testing
