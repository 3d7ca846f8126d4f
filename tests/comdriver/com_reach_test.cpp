// ZelvoCom's reach: calibrated through its own run with 9 or 12 targets,
// on a mild and a strong lens, the pointer follows the pen at every edge.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/com_sim_fixture.h"
#include "tests/support/edge_reach.h"

namespace wb::comdriver::testing {
namespace {

using drivers::testing::ReachRow;
constexpr int kPort = 2;

class ComReach : public drivers::testing::EdgeReach<ComSim>, public ::testing::WithParamInterface<ReachRow> {
 protected:
  void SetPenScript(receiver::PenTimeline script) override { receiver_->SetScript(std::move(script)); }

  std::shared_ptr<SerialReceiver> receiver_;
};

TEST_P(ComReach, ThePointerFollowsThePenAtEveryEdge) {
  const ReachRow& row = GetParam();
  shared::SharedBlock& block = HoldSharedBlock();
  TouchTargetsAsTheyAppear();
  receiver::BoardConfig config;
  config.camera = row.camera();
  receiver_ = AttachReceiver(kPort, config);  // blank: the user calibrates first
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  WatchPreMode();
  block.SetGrid(row.refNx, row.refNy, 5);
  block.SetCalibF(1);
  ASSERT_TRUE(RunUntil([&] { return PreModeSteps() == std::vector<int32_t>{9, 5, 9}; }, 120'000));

  const drivers::testing::ReachFigures figures = TouchEveryPoint(drivers::testing::ReachPoints(1024, 768), 1024, 768);
  std::cout << figures.Table(std::string("ZelvoCom, ") + row.name);
  drivers::testing::ExpectWithinBounds(figures, row);
}

INSTANTIATE_TEST_SUITE_P(CamerasAndGrids, ComReach, ::testing::ValuesIn(drivers::testing::kReachRows),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace wb::comdriver::testing
