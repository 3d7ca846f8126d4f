// Calibration runs driven by a person who touches each target the
// calibration screen shows: messages, the stored block, the outline, and
// where the pen lands afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "link/board_formats.h"
#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

struct GridCase {
  int refNx;
  int refNy;
};
void PrintTo(const GridCase& c, std::ostream* out) { *out << c.refNx << "x" << c.refNy; }

class HidCalibration : public HidSim, public ::testing::WithParamInterface<GridCase> {};

// Pixel position of an absolute pointer move on the 1024 x 768 screen.
std::pair<double, double> PixelsOf(const JournalEntry& move) {
  return {static_cast<double>(move.b) * 1024.0 / 65535.0, static_cast<double>(move.c) * 768.0 / 65535.0};
}

TEST_P(HidCalibration, ATouchedGridIsStoredAndThePenLandsWhereItTouches) {
  const GridCase grid = GetParam();
  HoldSharedBlock();
  OpenCalibrationWindow(/*touchTargets=*/true);
  PlugReceiver();  // blank: the user has to calibrate
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));

  RequestCalibration(grid.refNx, grid.refNy);
  ASSERT_TRUE(RunUntilPreMode(5, 1'000));
  ASSERT_TRUE(RunUntilPreMode(9, 120'000));

  // 4, every target in row order with its position, 7, then 5.
  const auto targets = receiver::TargetPositions(grid.refNx, grid.refNy, 5, 1024, 768);
  std::vector<Report> expected{{4, 0}};
  for (const auto& target : targets) expected.push_back({std::lround(target.x), std::lround(target.y)});
  expected.push_back({7, 0});
  expected.push_back({5, 0});
  EXPECT_EQ(reports, expected);

  const auto& stored = board->Board().StoredCalibration();
  EXPECT_TRUE(link::BlockChecksumHolds(stored));
  EXPECT_EQ(stored[0], grid.refNy);
  EXPECT_EQ(stored[1], 5);
  EXPECT_EQ(stored[2], grid.refNx * 10 / grid.refNy);
  EXPECT_TRUE(InOrder(DriverLog(), {"Start calibration  ------------ ", "To detect light...", "UpCAL ok", "UpCal =1",
                                    "11", "12", "13", "14", "11 11 11 11", "System running ......"}));
  EXPECT_TRUE(board->Board().Outline().has_value());
  EXPECT_EQ(Block().CalibF(), 0);

  // The pen now maps to within a few pixels of where it touches, down to the
  // taskbar's row.
  const std::vector<std::pair<double, double>> touches{{200, 150}, {512, 384}, {850, 520}, {120, 500}, {400, 750}};
  for (const auto& [x, y] : touches) {
    const size_t before = MouseEvents().size();
    board->SetScript(receiver::PenScript().Wait(50).Press(x, y).Hold(300).Lift().Build());
    kernel.RunFor(600);
    const auto events = MouseEvents();
    ASSERT_GT(events.size(), before) << "no pointer action at " << x << "," << y;
    const auto& move = events[before];
    ASSERT_EQ(move.a, platform::kMouseMove | platform::kMouseAbsolute);
    const auto [px, py] = PixelsOf(move);
    EXPECT_NEAR(px, x, 4.0);
    EXPECT_NEAR(py, y, 4.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, HidCalibration, ::testing::Values(GridCase{3, 3}, GridCase{4, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.refNx) + "x" + std::to_string(info.param.refNy);
                         });

TEST_F(HidSim, ACalibrationRequestDuringARunWaitsForItsEnd) {
  HoldSharedBlock();
  OpenCalibrationWindow(/*touchTargets=*/true);
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  RequestCalibration(3, 3);
  ASSERT_TRUE(RunUntilPreMode(5, 1'000));
  kernel.RunFor(3'000);
  Block().SetCalibF(1);  // a second request while the first run goes on
  ASSERT_TRUE(RunUntil([&] { return reports.size() >= 12; }, 60'000)) << "the first run ends";
  EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{4, 0}), 1);

  // The waiting request starts the second run right after the first.
  ASSERT_TRUE(RunUntil([&] { return std::count(reports.begin(), reports.end(), Report{4, 0}) == 2; }, 5'000));
  ASSERT_TRUE(RunUntilPreMode(9, 60'000));
  EXPECT_EQ(reports.size(), 24u);
}

}  // namespace
}  // namespace wb::hiddriver::testing
