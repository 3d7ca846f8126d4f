// zelvoctl's calibration on the simulated PC: the tray's screen run without
// the tray, with the tray's one-second watch of `preMode` and its restart of
// the supervisor after a user abort.
#include <gtest/gtest.h>

#include "tests/tray/tray_sim.h"
#include "tray/linux/calibration_session.h"

namespace wb::tray::testing {
namespace {

class SessionSim : public TraySim {
 protected:
  // The block as zelvoctl start leaves it, a stand-in supervisor running,
  // the driver at `preMode`; then zelvoctl calibrate with the grid.
  void Calibrate(int32_t preMode, GridChoice grid = {3, 3}) {
    InstallStandInSupervisor();
    HoldSharedBlock();
    SetPreMode(preMode);
    machine.StartProgram(kSupervisorPath);
    kernel.RunFor(10);
    sessionOs = std::make_unique<SimOs>(machine, "zelvoctl", "C:\\suite\\zelvoctl");
    ports = std::make_unique<SimTray>(*sessionOs);
    ports->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 500});
    sessionOs->Start([this, grid](platform::Os& os) {
      const std::span<std::byte> memory = os.sharedMemory.Open(shared::kBlockName, shared::kBlockSize);
      CalibrationSession session(os, ports->ports(), shared::SharedBlock(memory), grid);
      started = session.Start();
      if (*started) os.uiLoop.Run([&](const platform::UiEvent& event) { session.OnUiEvent(event); });
      result = session.Result();
      os.processExit.Exit(0);
    });
    kernel.RunFor(1);
  }
  bool Ended() { return result.has_value() || (started.has_value() && !*started); }
  void Report(uintptr_t wParam, intptr_t lParam) {
    machine.SendMessage(machine.FindWindow(shared::names::kCalibrationWindowTitle), shared::kCalibrationReportMessage,
                        wParam, lParam);
  }

  std::unique_ptr<SimOs> sessionOs;
  std::unique_ptr<SimTray> ports;
  std::optional<bool> started;
  std::optional<bool> result;
};

TEST_F(SessionSim, OnlyATrackingDriverIsAskedToCalibrate) {
  Calibrate(4);
  ASSERT_TRUE(RunUntil([this] { return Ended(); }, 1'000));
  EXPECT_FALSE(*started);
  EXPECT_TRUE(ports->Screens().empty());
  EXPECT_EQ(Block().CalibF(), 0);
}

TEST_F(SessionSim, TheRequestCarriesTheGridAndTheEndCodeClosesWithOk) {
  Calibrate(9, {4, 3});
  ASSERT_TRUE(RunUntil([this] { return Block().CalibF() == 1; }, 2'000)) << "the prompt's OK raises the request";
  EXPECT_EQ(Block().RefNx(), 4);
  EXPECT_EQ(Block().RefNy(), 3);
  SetPreMode(5);
  Report(512, 384);
  Report(shared::kCalFinished, 0);
  ASSERT_TRUE(RunUntil([this] { return Ended(); }, 3'000));
  EXPECT_TRUE(*result);
  EXPECT_EQ(supervisorStarts.size(), 1u) << "nothing restarts the supervisor";
}

// What ends the screen, and whether the supervisor is closed and started
// again, as the tray decides it.
struct EndCase {
  const char* name;
  int32_t preModeAfterTarget;  // 0: left at 5
  bool escAfterTarget;
  bool ok;
  size_t supervisorStarts;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class SessionEnds : public SessionSim, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEnds, AsTheTrayDecides) {
  const EndCase& c = GetParam();
  Calibrate(9);
  ASSERT_TRUE(RunUntil([this] { return Block().CalibF() == 1; }, 2'000));
  SetPreMode(5);
  Report(100, 100);
  if (c.escAfterTarget) ports->PressEsc();
  if (c.preModeAfterTarget != 0) SetPreMode(c.preModeAfterTarget);
  ASSERT_TRUE(RunUntil([this] { return Ended(); }, 3'000));
  EXPECT_EQ(*result, c.ok);
  kernel.RunFor(2'000);
  EXPECT_EQ(supervisorStarts.size(), c.supervisorStarts);
  EXPECT_EQ(supervisorCloses.size(), c.supervisorStarts - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEnds,
    ::testing::Values(EndCase{"driver stopped: closed within the second, no restart", -1, false, false, 1},
                      EndCase{"next driver starting: closed as well", 2, false, false, 1},
                      EndCase{"Esc after a target: Cancel, the supervisor closed and started again", 0, true, false,
                              2}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return NameOf(info.param.name); });

}  // namespace
}  // namespace wb::tray::testing
