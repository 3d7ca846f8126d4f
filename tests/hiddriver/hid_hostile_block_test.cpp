// Another process writes the fields ZelvoHID reads with hostile values at the
// worst moments: while the pen draws, with a calibration request, at each
// step of a calibration run (its start, after the last target, before the
// table build), while the start-up worker comes up, and while the driver
// checks whether its board was removed. The driver reacts as its rules say
// for any value, or falls back to a safe one with a log line; it never
// crashes, hangs, or leaves the pointer in a wrong place.
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/hid_sim_fixture.h"
#include "tests/support/hostile_block_fixture.h"

namespace wb::hiddriver::testing {
namespace {

namespace offset = shared::offset;
using drivers::testing::Grid;
using drivers::testing::HostileRow;
using drivers::testing::Moment;

class HidHostileBlock : public drivers::testing::HostileBlockTest<HidSim> {
 protected:
  receiver::ReceiverBoard& BoardModel() override { return board->Board(); }
  void SetPenScript(receiver::PenTimeline script) override { board->SetScript(std::move(script)); }
};

TEST_P(HidHostileBlock, ReactsAsItsRulesSayOrFallsBackSafely) {
  const HostileRow& row = GetParam();
  HoldSharedBlock();
  OpenTouchedScreen();
  PlugReceiver(receiver::CalibratedBoardConfig());
  std::optional<Kernel::ActionId> atStartUp;
  if (row.moment == Moment::kStartUp) {
    atStartUp = kernel.SchedulePeriodic(kernel.Now(), 1, [this] {
      if (PreMode() == 3) Apply();
    });
  }
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  if (atStartUp) kernel.Cancel(*atStartUp);
  const VirtualTime tracking = kernel.Now();

  switch (row.moment) {
    case Moment::kDrawing:
      SetPenScript(
          receiver::PenScript().Press(300, 200).Hold(400).Lift().Wait(200).Press(600, 500).Hold(300).Lift().Build());
      kernel.RunFor(200);
      Apply();
      kernel.RunFor(1'500);
      break;
    case Moment::kRemovalCheck:
      bus.Unplug(1);
      kernel.RunFor(100);
      Apply();
      ASSERT_TRUE(RunUntilDriverEnds(5'000));
      break;
    case Moment::kWithRequest:
      Apply();
      Block().SetCalibF(1);
      break;
    case Moment::kStartUp: break;
    default: RequestCalibration(4, 3); break;
  }
  // Every run started (a request left during a run starts one more) ends.
  const auto settled = [&] { return DriverEnded() || (PreMode() == 9 && StartedRuns() >= row.runs); };
  ASSERT_TRUE(RunUntil(settled, 150'000)) << "preMode " << PreMode();
  kernel.RunFor(500);

  if (row.ends) {
    EXPECT_TRUE(DriverEnded());
    EXPECT_EQ(PreMode(), -1);
    EXPECT_TRUE(InOrder(DriverLog(), row.logged));
    return;
  }
  EXPECT_FALSE(DriverEnded());
  EXPECT_EQ(PreMode(), 9);
  EXPECT_EQ(StartedRuns(), row.runs);
  EXPECT_EQ(Block().CalibF(), 0);
  EXPECT_TRUE(InOrder(DriverLog(), row.logged));
  // A target never lies on row 0, where the screen would take it for a code.
  for (const Report& report : reports) {
    EXPECT_TRUE(report.lParam != 0 || (report.wParam >= 4 && report.wParam <= 7)) << ::testing::PrintToString(report);
  }
  EXPECT_EQ(Block().CommandRequest(), 0) << "an unknown request is cleared in tracking";
  EXPECT_NE(Block().BoardPresentByte(), 0) << "every report rewrites the heartbeat";
  ExpectTheDriverStillServes(tracking);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HidHostileBlock,
    ::testing::ValuesIn(drivers::testing::WithCommonRows({
        // While the pen draws.
        {"DrawingCommandRequestMinusOne", Moment::kDrawing, {{offset::kCommandRequest, -1}}},
        {"DrawingBoardTypeGarbage", Moment::kDrawing, {{offset::kTypeMain, INT32_MIN}, {offset::kTypeVer, INT32_MAX}}},
        {"DrawingHeartbeatAndLivenessCleared",
         Moment::kDrawing,
         {{offset::kBoardPresentByte, 0, true}, {offset::kDriverLiveness, INT32_MIN}}},
        {"DrawingCalibFIntMin",
         Moment::kDrawing,
         {{offset::kCalibF, INT32_MIN}},
         {{3, 5, 4}},
         {"Calibrate a ------------------------\n"},
         1},
        // With the calibration request.
        {"RequestGridIntMin",
         Moment::kWithRequest,
         Grid(INT32_MIN, INT32_MIN, INT32_MIN),
         {{3, 5, 4}},
         {"RefNx=-2147483648 out of range, using 4\n", "sideSpace=-2147483648 out of range, using 5\n",
          "refN=4 3, sideSpace=5\n"},
         1},
        {"RequestGridIntMax",
         Moment::kWithRequest,
         Grid(INT32_MAX, INT32_MAX, INT32_MAX),
         {{7, 5, 7}},
         {"sideSpace=2147483647 out of range, using 5\n", "refN=7 7, sideSpace=5\n"},
         1},
        {"RequestBoardTypeGarbage",
         Moment::kWithRequest,
         {{offset::kTypeMain, INT32_MIN}},
         {{3, 5, 4}},
         {"To detect light...", "UpCal =1"},
         1},
        // During the run: it keeps the layout it started with.
        {"RunStartedGridIntMin",
         Moment::kRunStarted,
         Grid(INT32_MIN, 0, -1),
         {{3, 5, 4}},
         {"refN=4 3, sideSpace=5\n"},
         1},
        {"FirstTargetHeartbeatCleared",
         Moment::kFirstTarget,
         {{offset::kBoardPresentByte, 0, true}},
         {{3, 5, 4}},
         {},
         1},
        {"AllCapturedGridIntMax",
         Moment::kAllCaptured,
         Grid(INT32_MAX, INT32_MAX, 0),
         {{3, 5, 4}},
         {"refN=4 3, sideSpace=5\n"},
         1},
        {"BeforeTableBuildGridIntMin",
         Moment::kBeforeTableBuild,
         Grid(INT32_MIN, INT32_MIN, INT32_MIN),
         {{3, 5, 4}},
         {"11", "14"},
         1},
        // While the start-up worker comes up.
        {"StartUpCalibFIntMax",
         Moment::kStartUp,
         {{offset::kCalibF, INT32_MAX}},
         {{3, 5, 4}},
         {"Calibrate a ------------------------\n"},
         1},
        // A heartbeat written by someone else while the driver checks for its
        // board: the check takes it for a report, the failing read then stops
        // the driver.
        {"RemovalCheckHeartbeat255",
         Moment::kRemovalCheck,
         {{offset::kBoardPresentByte, 255, true}},
         {},
         {"ZelvoHID Exit"},
         0,
         true},
    })),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::hiddriver::testing
