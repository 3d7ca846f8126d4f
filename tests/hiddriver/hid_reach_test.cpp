// ZelvoHID's reach: calibrated through its own run with 9 or 12 targets,
// on a mild and a strong lens, the pointer follows the pen at every edge.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/edge_reach.h"
#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

using drivers::testing::ReachRow;

class HidReach : public drivers::testing::EdgeReach<HidSim>, public ::testing::WithParamInterface<ReachRow> {
 protected:
  void SetPenScript(receiver::PenTimeline script) override { board->SetScript(std::move(script)); }
};

TEST_P(HidReach, ThePointerFollowsThePenAtEveryEdge) {
  const ReachRow& row = GetParam();
  HoldSharedBlock();
  TouchTargetsAsTheyAppear();
  receiver::BoardConfig config;
  config.camera = row.camera();
  PlugReceiver(config);  // blank: the user calibrates first
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  RequestCalibration(row.refNx, row.refNy);
  ASSERT_TRUE(RunUntilPreMode(5, 1'000));
  ASSERT_TRUE(RunUntilPreMode(9, 120'000));

  const drivers::testing::ReachFigures figures = TouchEveryPoint(drivers::testing::ReachPoints(1024, 768), 1024, 768);
  std::cout << figures.Table(std::string("ZelvoHID, ") + row.name);
  drivers::testing::ExpectWithinBounds(figures, row);
}

INSTANTIATE_TEST_SUITE_P(CamerasAndGrids, HidReach, ::testing::ValuesIn(drivers::testing::kReachRows),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace wb::hiddriver::testing
