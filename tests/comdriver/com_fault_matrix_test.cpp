// explore
#include <gtest/gtest.h>

#include <iostream>

#include "sim/receiver/board_faults.h"
#include "sim/receiver/pen_script.h"
#include "tests/support/com_sim_fixture.h"

namespace wb::comdriver::testing {
namespace {

constexpr int kPort = 2;
enum class Phase { kStartUp, kCalibration };

struct FaultRow {
  const char* name;
  Phase phase;
  const char* fault;
};
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class ComFaultMatrix : public ComSim, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(ComFaultMatrix, Explore) {
  const FaultRow& row = GetParam();
  receiver::BoardConfig config;
  if (row.phase == Phase::kStartUp) {
    config.calibration = receiver::GridCalibrationBlock(receiver::CameraModel(config.camera), 4, 3, 5);
  }
  std::string error;
  ASSERT_TRUE(receiver::ApplyFault(row.fault, config, error)) << error;
  shared::SharedBlock& block = HoldSharedBlock();
  std::shared_ptr<SerialReceiver> board;
  OpenCalibrationWindow([&](const Report& report) {
    if (report.lParam == 0 || !board) return;
    board->SetScript(receiver::PenScript().Wait(300).Press(double(report.wParam), double(report.lParam)).Hold(400).Lift().Build());
  });
  if (row.phase == Phase::kCalibration) {
    block.SetGrid(3, 3, 5);
    block.SetCalibF(1);
  }
  board = AttachReceiver(kPort, config);
  std::vector<int32_t> modes;
  kernel.SchedulePeriodic(kernel.Now() + 1, 1, [&] {
    const int32_t v = block.PreModeValue();
    if (modes.empty() || modes.back() != v) modes.push_back(v);
  });
  StartDriver();
  RunUntil([&] { return DriverEnded() || mainResult.has_value(); }, 90'000);
  std::cout << row.name << ": ended=" << DriverEnded() << " main=" << mainResult.value_or(-99) << " exit=" << (DriverEnded() ? DriverExitCode().value_or(-98) : -99)
            << " now=" << kernel.Now() << " preModes=";
  for (int32_t p : modes) std::cout << p << ",";
  std::cout << " streaming=" << board->Board().Streaming() << " bpb=" << int(block.BoardPresentByte()) << "\n";
  for (const auto& e : machine.journal().OfKind(JournalEntry::Kind::kDebugLine)) {
    if (e.process != "ZelvoCom") continue;
    std::string t = e.text.substr(0, 70);
    for (char& c : t) if (c == '\n') c = '|';
    std::cout << "   " << e.time << " " << t << "\n";
  }
  for (const auto& r : board->Board().Commands()) std::cout << static_cast<char>(r.command) << "@" << r.at << " ";
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComFaultMatrix,
    ::testing::Values(FaultRow{"probe_silent", Phase::kStartUp, "no-reply:r@1"},
                      FaultRow{"probe_unplug", Phase::kStartUp, "unplug-on:r@1"},
                      FaultRow{"T_silent", Phase::kStartUp, "no-reply:T"},
                      FaultRow{"T_half", Phase::kStartUp, "partial:T@1-99:2"},
                      FaultRow{"T_garbage", Phase::kStartUp, "garbage:T"},
                      FaultRow{"T_unplug", Phase::kStartUp, "unplug-on:T"},
                      FaultRow{"e_silent", Phase::kStartUp, "no-reply:e"},
                      FaultRow{"e_half", Phase::kStartUp, "partial:e@1-2:32"},
                      FaultRow{"e_garbage", Phase::kStartUp, "garbage:e"},
                      FaultRow{"e_unplug", Phase::kStartUp, "unplug-on:e"},
                      FaultRow{"c_silent", Phase::kStartUp, "no-reply:c"},
                      FaultRow{"c_half", Phase::kStartUp, "partial:c@1-2:1"},
                      FaultRow{"c_garbage", Phase::kStartUp, "garbage:c"},
                      FaultRow{"c_unplug", Phase::kStartUp, "unplug-on:c"},
                      FaultRow{"d_silent", Phase::kStartUp, "no-reply:d"},
                      FaultRow{"d_half", Phase::kStartUp, "partial:d@1:128"},
                      FaultRow{"d_garbage", Phase::kStartUp, "garbage:d"},
                      FaultRow{"d_unplug", Phase::kStartUp, "unplug-on:d"},
                      FaultRow{"g_silent", Phase::kStartUp, "no-reply:g"},
                      FaultRow{"g_half", Phase::kStartUp, "partial:g@1:1"},
                      FaultRow{"g_garbage", Phase::kStartUp, "garbage:g"},
                      FaultRow{"g_unplug", Phase::kStartUp, "unplug-on:g"},
                      FaultRow{"light_silent", Phase::kCalibration, "no-reply:r@4-5"},
                      FaultRow{"light_unplug", Phase::kCalibration, "unplug-on:r@4"},
                      FaultRow{"v_silent", Phase::kCalibration, "no-reply:v"},
                      FaultRow{"v_garbage", Phase::kCalibration, "garbage:v"},
                      FaultRow{"v_unplug", Phase::kCalibration, "unplug-on:v"},
                      FaultRow{"cal_g_silent", Phase::kCalibration, "no-reply:g"},
                      FaultRow{"cal_g_half", Phase::kCalibration, "partial:g@1:1"},
                      FaultRow{"cal_g_garbage", Phase::kCalibration, "garbage:g"},
                      FaultRow{"cal_g_unplug", Phase::kCalibration, "unplug-on:g"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::comdriver::testing
