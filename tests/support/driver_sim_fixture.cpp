/*
 * Implements the shared driver-test fixture: a tray process that holds the shared block and the
 * calibration window, one driver process, and queries over the machine journal. HoldSharedBlock
 * must run before anything reads block_ or opens the calibration window, since both rely on the
 * tray. WatchPreMode samples the block's pre-mode every virtual millisecond into a list of
 * changes, which PreModeSteps completes with the current value. TearDown prints the seed on
 * failure, and SimulationSeed lets WB_SIM_SEED repeat that run.
 */
#include "tests/support/driver_sim_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace wb::drivers::testing {

::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // Each expected line is searched only after the previous match, so other lines may sit in
  // between but no line is matched twice. For example, expected {A, A} needs two A lines.
  auto next = lines.begin();
  for (size_t i = 0; i < expected.size(); ++i) {
    next = std::find(next, lines.end(), expected[i]);
    if (next == lines.end()) {
      return ::testing::AssertionFailure()
             << "line " << i << " of " << expected.size() << " not found in order: \"" << expected[i] << "\"";
    }
    ++next;
  }
  return ::testing::AssertionSuccess();
}

uint64_t DriverSim::SimulationSeed() {
  const char* chosen = std::getenv("WB_SIM_SEED");
  // Unset means seed 7; a value with no leading digits gives 0 from strtoull.
  return chosen ? std::strtoull(chosen, nullptr, 10) : 7;
}

DriverSim::~DriverSim() {
  // The periodic callback captures this, so it is cancelled before the fixture goes away.
  if (preModeWatcher_) kernel.Cancel(*preModeWatcher_);
}

void DriverSim::WatchPreMode() {
  preModeWatcher_ = kernel.SchedulePeriodic(kernel.Now(), 1, [this] {
    if (!block_) return;
    const int32_t value = block_->PreModeValue();
    // Only changes are kept: samples 0, 0, 1, 1 give {0, 1}. A value that lasts less than 1 ms
    // between samples can be missed.
    if (preModeSteps_.empty() || preModeSteps_.back() != value) preModeSteps_.push_back(value);
  });
}

std::vector<int32_t> DriverSim::PreModeSteps() {
  std::vector<int32_t> steps = preModeSteps_;
  // Appends the current value when it differs from the last sample, covering any change since that
  // sample.
  if (block_ && (steps.empty() || steps.back() != PreMode())) steps.push_back(PreMode());
  return steps;
}

void DriverSim::TearDown() {
  if (HasFailure())
    std::cout << "simulation seed " << kernel.Seed() << " (rerun with WB_SIM_SEED=" << kernel.Seed() << ")\n";
  // The driver process is dropped before the tray that owns the block.
  driver_.reset();
  tray_.reset();
}

shared::SharedBlock& DriverSim::HoldSharedBlock(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  tray_ = std::make_unique<SimOs>(machine, "Velmora", "C:\\suite\\Velmora.exe");
  tray_->Start([this, refNx, refNy, sideSpace](platform::Os& os) {
    block_.emplace(os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection));
    block_->WriteTrayInitialValues();
    block_->SetGrid(refNx, refNy, sideSpace);
    for (;;) os.clock.Sleep(60'000);
  });
  // Lets the tray's thread create the block, so *block_ is valid on return.
  kernel.RunFor(1);
  return *block_;
}

void DriverSim::OpenCalibrationWindow(std::function<void(const Report&)> onReport) {
  machine.CreateWindow(tray_->process(), shared::names::kCalibrationWindowTitle,
                       [this, onReport](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                         if (message != shared::kCalibrationReportMessage) return 0;
                         // Every report message is stored before the optional callback sees it.
                         reports.push_back({static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
                         if (onReport) onReport(reports.back());
                         return 0;
                       });
}

void DriverSim::StartDriverProcess(std::function<void(platform::Os&)> main) {
  driver_ = std::make_unique<SimOs>(machine, program_, path_);
  driver_->Start(std::move(main));
}

bool DriverSim::RunUntil(const std::function<bool()>& condition, VirtualTime forMs) {
  // forMs counts from now; the result is whatever RunUntilCondition returns, presumably whether
  // the condition was met.
  return kernel.RunUntilCondition(condition, kernel.Now() + forMs);
}

bool DriverSim::RunUntilPreMode(int32_t value, VirtualTime forMs) {
  return RunUntil([this, value] { return block_ && block_->PreModeValue() == value; }, forMs);
}

std::optional<VirtualTime> DriverSim::LoggedAt(const std::string& line) {
  for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kDebugLine)) {
    // Only the driver program's own lines count; the time of the first match is returned.
    if (entry.process == program_ && entry.text == line) return entry.time;
  }
  return std::nullopt;
}

std::vector<std::string> DriverSim::StandardOutput() {
  std::vector<std::string> lines;
  for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kStandardOutput)) {
    if (entry.process == program_) lines.push_back(entry.text);
  }
  return lines;
}

bool DriverSim::Printed(const std::string& text) {
  const auto lines = StandardOutput();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace wb::drivers::testing
