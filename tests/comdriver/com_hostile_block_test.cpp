// Another process writes the fields ZelvoCom reads with hostile values at the
// worst moments: while the pen draws, with a calibration request, at each
// step of the frame-driven calibration run (its start, the first target,
// just before the grid is stored and the tables rebuilt) and while the
// driver comes up. The driver reacts as its rules say for any value, or
// falls back to a safe one with a log line; it never crashes, hangs, or
// leaves the pointer in a wrong place.
#include <gtest/gtest.h>

#include <climits>

#include "sim/receiver/pen_script.h"
#include "tests/support/com_sim_fixture.h"
#include "tests/support/hostile_block_fixture.h"

namespace wb::comdriver::testing {
namespace {

namespace offset = shared::offset;
using drivers::testing::Grid;
using drivers::testing::HostileRow;
using drivers::testing::InOrder;
using drivers::testing::Moment;

constexpr int kPort = 3;

class ComHostileBlock : public drivers::testing::HostileBlockTest<ComSim> {
 protected:
  receiver::ReceiverBoard& BoardModel() override { return receiver->Board(); }
  void SetPenScript(receiver::PenTimeline script) override { receiver->SetScript(std::move(script)); }

  std::shared_ptr<SerialReceiver> receiver;
};

TEST_P(ComHostileBlock, ReactsAsItsRulesSayOrFallsBackSafely) {
  const HostileRow& row = GetParam();
  HoldSharedBlock();
  OpenTouchedScreen();
  receiver = AttachReceiver(kPort, receiver::CalibratedBoardConfig());
  std::optional<Kernel::ActionId> atStartUp;
  if (row.moment == Moment::kStartUp) {
    atStartUp = kernel.SchedulePeriodic(kernel.Now(), 1, [this] {
      if (PreMode() == 3) Apply();
    });
  }
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  if (atStartUp) kernel.Cancel(*atStartUp);
  kernel.RunFor(100);
  const VirtualTime tracking = kernel.Now();

  switch (row.moment) {
    case Moment::kDrawing:
      SetPenScript(
          receiver::PenScript().Press(300, 200).Hold(400).Lift().Wait(200).Press(600, 500).Hold(300).Lift().Build());
      kernel.RunFor(200);
      Apply();
      kernel.RunFor(1'500);
      break;
    case Moment::kWithRequest:
      Apply();
      block_->SetCalibF(1);
      break;
    case Moment::kStartUp: break;
    default:
      block_->SetGrid(4, 3, 5);
      block_->SetCalibF(1);
      break;
  }
  // Every run started (a request left during a run starts one more) ends.
  const auto settled = [&] { return DriverEnded() || (PreMode() == 9 && StartedRuns() >= row.runs); };
  ASSERT_TRUE(RunUntil(settled, 150'000)) << "preMode " << PreMode();
  kernel.RunFor(500);

  EXPECT_FALSE(DriverEnded());
  EXPECT_EQ(PreMode(), 9);
  EXPECT_EQ(StartedRuns(), row.runs);
  EXPECT_EQ(block_->CalibF(), 0);
  EXPECT_TRUE(InOrder(DriverLog(), row.logged));
  // A target never lies on row 0, where the screen would take it for a code.
  for (const Report& report : reports) {
    EXPECT_TRUE(report.lParam != 0 || report.wParam == 4 || report.wParam == 5) << ::testing::PrintToString(report);
  }
  EXPECT_EQ(block_->CommandRequest(), 0) << "any request is cleared on an idle frame";
  EXPECT_NE(block_->BoardPresentByte(), 0) << "every frame rewrites the heartbeat";
  ExpectTheDriverStillServes(tracking);
}

INSTANTIATE_TEST_SUITE_P(Rows, ComHostileBlock,
                         ::testing::ValuesIn(drivers::testing::WithCommonRows({
                             // While the pen draws.
                             {"DrawingHeartbeatCleared", Moment::kDrawing, {{offset::kBoardPresentByte, 0, true}}},
                             {"DrawingCalibFIntMin",
                              Moment::kDrawing,
                              {{offset::kCalibF, INT32_MIN}},
                              {{3, 5, 4}},
                              {"Calibrate B ------------------------\n"},
                              1},
                             // With the calibration request.
                             {"RequestGridIntMax",
                              Moment::kWithRequest,
                              Grid(INT32_MAX, INT32_MAX, INT32_MAX),
                              {{7, 5, 7}},
                              {"sideSpace=2147483647 out of range, using 5\n", "\nrefN=7 7, sideSpace=5\n"},
                              1},
                             // During the run: it keeps the layout it started with.
                             {"RunStartedGridIntMin",
                              Moment::kRunStarted,
                              Grid(INT32_MIN, 0, -1),
                              {{3, 5, 4}},
                              {"\nrefN=4 3, sideSpace=5\n"},
                              1},
                             {"BeforeTableBuildGridIntMin",
                              Moment::kBeforeTableBuild,
                              Grid(INT32_MIN, INT32_MIN, INT32_MIN),
                              {{3, 5, 4}},
                              {"\nrefN=4 3, sideSpace=5\n", "11", "14"},
                              1},
                             // While the driver comes up.
                             {"StartUpCalibFIntMax",
                              Moment::kStartUp,
                              {{offset::kCalibF, INT32_MAX}},
                              {{3, 5, 4}},
                              {"Calibrate B ------------------------\n"},
                              1},
                         })),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::comdriver::testing
