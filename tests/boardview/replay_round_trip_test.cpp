// A session recorded from the view channel and served back as the same
// board makes the same driver call the pointer exactly as it did.
#include <gtest/gtest.h>

#include "tests/support/board_session.h"

namespace wb::sessions {
namespace {

class RoundTrip : public testing::TestWithParam<DriverKind> {};

TEST_P(RoundTrip, ARecordingReplaysToTheSamePointerTrace) {
  receiver::PenScript pen;
  pen.Wait(15'000).Press(200, 200).MoveTo(800, 600, 1000).Lift().Wait(500).Tap(500, 400).Wait(1000);
  const receiver::PenTimeline script = pen.Build();

  BoardSession original(GetParam());
  original.PlugModel(receiver::CalibratedBoardConfig(), script, false);
  original.Record();
  original.Start();
  original.RunFor(script.end + 2'000);
  const std::vector<PointerAction> trace = original.Pointer();
  ASSERT_GT(trace.size(), 20u);

  const receiver::ReplayResult replay = receiver::ReplayOfBytes(
      std::span(reinterpret_cast<const uint8_t*>(original.RecordingBytes().data()), original.RecordingBytes().size()));
  ASSERT_TRUE(replay.replay) << replay.error;
  for (const std::string& note : replay.replay->notes) ADD_FAILURE() << note;
  // The recording holds the driver's own calls too.
  ASSERT_EQ(replay.replay->pointer.size(), trace.size());
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(replay.replay->pointer[i].call, (recording::PointerCall{trace[i].flags, trace[i].dx, trace[i].dy})) << i;
  }

  BoardSession again(GetParam());
  again.PlugReplay(*replay.replay);
  again.Start();
  again.RunFor(script.end + 2'000);
  EXPECT_EQ(FirstDifference(trace, again.Pointer()), "");
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, RoundTrip, testing::Values(DriverKind::kUsb, DriverKind::kSerial),
                         [](const auto& info) { return std::string(DriverName(info.param)); });

}  // namespace
}  // namespace wb::sessions
