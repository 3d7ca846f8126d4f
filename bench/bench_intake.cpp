// ZelvoHID's intake: from the arrival of an input report at the intake to
// the pointer call it leads to. The reports are the receiver model's own (a
// type 0x41 board with the calibration it keeps, a pen drawn across the
// screen at 100 Hz), the tables are built from that calibration on the
// board's 342 x 600 grid, and every report goes through ReportIntake::Take
// as the reader thread hands it over. The time runs from just before Take
// to the MouseEvent call inside it, for each report that completes a sample
// and moves the pointer; percentiles are over all of them.
//
//   bench_intake --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/reference_grid.h"
#include "engine/sample_path.h"
#include "fuzz/support/quiet_ports.h"
#include "hiddriver/report_intake.h"
#include "link/board_features.h"
#include "link/usb_board_commands.h"
#include "link/usb_link.h"
#include "shared/shared_block.h"
#include "sim/receiver/pen_script.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/usb_framing.h"

namespace {

using Clock = std::chrono::steady_clock;

// The pointer port: notes when the intake called it.
class StampingPointer : public wb::platform::Pointer, public wb::platform::Power {
 public:
  void MouseEvent(uint32_t, int32_t, int32_t) override {
    calledAt = Clock::now();
    ++calls;
  }
  void SetThreadExecutionState(uint32_t) override {}
  Clock::time_point calledAt;
  uint64_t calls = 0;
};

// The driver's intake with its tables built, as after start-up.
class IntakeRig {
 public:
  IntakeRig()
      : block(memory_.Memory()),
        board(queue, receive, block, wb::link::UsbBoardPorts{clock, diagnostics, signals, [this] { threads.Exit(0); }}),
        tracking(wb::engine::SamplePathPorts{pointer, pointer, clock, diagnostics, signals}, block,
                 wb::engine::SystemWake::kKeepAwakeWhileWriting, [] {}),
        intake(board, receive, block, tracking, diagnostics, boardPresent_) {
    const wb::receiver::BoardConfig config = wb::receiver::CalibratedBoardConfig(3, 3, 5);
    const wb::link::BoardFeatures features = *wb::link::FeaturesOfType(config.type.type, wb::link::LinkKind::kUsb);
    tracking.Tables().SetInverseGrid(
        {features.uNodeCount, features.vNodeCount, features.uNodeStep, features.vNodeStep, features.outlineDefault},
        diagnostics);
    wb::engine::ReferenceGrid& grid = tracking.Grid();
    wb::engine::ParseCalibrationBlock(config.calibration, 'B', grid, block, diagnostics);
    wb::engine::LayoutTargets(grid, block, screen, diagnostics, 0, 0);
    tracking.Tables().BuildTables(grid, diagnostics);
    tracking.Tables().BuildScreenOutline(grid);
  }

  wb::fuzz::QuietClock clock;
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietSignals signals;
  wb::fuzz::QuietThreads threads;
  wb::fuzz::QuietScreen screen;
  StampingPointer pointer;

 private:
  wb::shared::PrivateBlock memory_;
  std::atomic<uint8_t> boardPresent_{0x5A};

 public:
  wb::shared::SharedBlock block;
  wb::link::CommandQueue queue;
  wb::link::ReceiveBuffer receive;
  wb::link::UsbBoard board;
  wb::engine::SamplePath tracking;
  wb::hiddriver::ReportIntake intake;
};

// The board's reports for `seconds` of a pen zigzagging across the screen.
std::vector<wb::platform::HidReport> PenReports(double seconds) {
  wb::receiver::BoardConfig config = wb::receiver::CalibratedBoardConfig(3, 3, 5);
  config.startStreaming = true;
  wb::receiver::ReceiverBoard board(config);
  wb::receiver::PenScript script;
  script.Wait(20);
  for (int stroke = 0; stroke * 2.0 < seconds; ++stroke) {
    const double y = 120 + (stroke * 97) % 520;
    script.Press(100, y).MoveTo(920, 760 - y, 1'800).Lift().Wait(200);
  }
  board.SetScript(script.Build());
  std::vector<wb::platform::HidReport> reports;
  for (wb::receiver::BoardTime t = 0; t < static_cast<wb::receiver::BoardTime>(seconds * 1000); t += 10) {
    board.Advance(t);
    for (const wb::receiver::Emission& emission : board.TakeOutput()) {
      for (const wb::receiver::usb::Report& report : wb::receiver::usb::InputReports(emission)) {
        reports.push_back(report);
      }
    }
  }
  return reports;
}

double Percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void IntakeToPointerCall(benchmark::State& state) {
  IntakeRig rig;
  const std::vector<wb::platform::HidReport> reports = PenReports(60);
  std::vector<double> latenciesUs;
  latenciesUs.reserve(reports.size());
  size_t next = 0;
  for (auto _ : state) {
    const wb::platform::HidReport& report = reports[next];
    next = (next + 1) % reports.size();
    const uint64_t callsBefore = rig.pointer.calls;
    const Clock::time_point arrived = Clock::now();
    rig.intake.Take(report, wb::hiddriver::IntakeMode::kTracking);
    if (rig.pointer.calls != callsBefore) {
      latenciesUs.push_back(std::chrono::duration<double, std::micro>(rig.pointer.calledAt - arrived).count());
    }
  }
  state.counters["pointer_calls"] = static_cast<double>(latenciesUs.size());
  state.counters["p50_us"] = Percentile(latenciesUs, 0.50);
  state.counters["p99_us"] = Percentile(latenciesUs, 0.99);
  state.counters["max_us"] = latenciesUs.empty() ? 0 : *std::max_element(latenciesUs.begin(), latenciesUs.end());
}
BENCHMARK(IntakeToPointerCall)->MinTime(2.0);

}  // namespace
