// The main job's figures per region: samples the pointer did not follow are
// counted apart, never averaged; distances are taken from the stroke being
// drawn; the frame lies where the job says.
#include "tools/demo/pen_figures.h"

#include <gtest/gtest.h>

#include <functional>

namespace wb::demo {
namespace {

// A pointer that follows the pen of `plan` (started at time 0) every 10 ms,
// offset by `offset`, with the left button down wherever `follows` says.
PointerTrack Following(const PenPlan& plan, Point offset, const std::function<bool(Point pen)>& follows) {
  const receiver::PenTimeline pen = plan.Build();
  PointerTrack track;
  bool down = false;
  for (BoardTime t = 0; t <= plan.Length(); t += 10) {
    const std::optional<receiver::ScreenPoint> at = pen.PenAt(t);
    const bool wanted = at && follows({at->x, at->y});
    if (wanted) track.Move(t, {at->x + offset.first, at->y + offset.second});
    if (wanted != down) track.Button(t, wanted);
    down = wanted;
  }
  return track;
}

struct LossCase {
  const char* name;
  std::function<bool(Point pen)> follows;
  size_t noPointer;
};

TEST(PenFigures, SamplesWithoutPointerAreCountedNotAveraged) {
  // 400 px at 0.4 px/ms: pressed at 300 ms, lifted at 1421 ms; samples
  // from 380 ms to 1420 ms.
  PenPlan plan;
  plan.Stroke("top edge", {{4, 4}, {404, 4}});
  const LossCase cases[] = {
      {"followed all the way", [](Point) { return true; }, 0},
      // The pointer stays where the pen left the mapped part: it must not count.
      {"lost from x = 204 on", [](Point pen) { return pen.first < 204; }, 56},
      {"never followed", [](Point) { return false; }, 105},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RegionFigures> table = RegionTable(SamplePen(plan, Following(plan, {0, 2}, c.follows), 0));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].region, "top edge");
    EXPECT_EQ(table[0].samples, 105u);
    EXPECT_EQ(table[0].noPointer, c.noPointer);
    if (c.noPointer == table[0].samples) {
      EXPECT_NE(FormatTable(table)[1].find("no pointer"), std::string::npos) << FormatTable(table)[1];
    } else {
      EXPECT_DOUBLE_EQ(table[0].pathMean, 2);
      EXPECT_DOUBLE_EQ(table[0].pathWorst, 2);
      EXPECT_DOUBLE_EQ(table[0].penWorst, 2);
    }
  }
}

TEST(PenFigures, DistanceIsFromTheStrokeBeingDrawn) {
  // Towards the end of the left edge a pointer 6 px to its right lies nearer
  // the top edge's path than its own.
  PenPlan plan;
  plan.Stroke("left edge", {{4, 763}, {4, 4}})
      .Stroke("top edge", {{4, 4}, {1019, 4}})
      .Stroke("top-left corner", {{4, 4}});
  const std::vector<RegionFigures> table =
      RegionTable(SamplePen(plan, Following(plan, {6, 0}, [](Point) { return true; }), 0));
  ASSERT_EQ(table.size(), 3u);
  for (const RegionFigures& figures : {table[0], table[2]}) {
    SCOPED_TRACE(figures.region);
    EXPECT_EQ(figures.noPointer, 0u);
    EXPECT_DOUBLE_EQ(figures.pathMean, 6);
    EXPECT_DOUBLE_EQ(figures.pathWorst, 6);
  }
  EXPECT_EQ(table[2].samples, 33u);  // a 400 ms tap, from 80 ms on
}

TEST(PenFigures, FrameAndCornersLieTheInsetInsideTheBorder) {
  PenPlan plan;
  AddFrameAndCorners(plan, 1024, 768, 4);
  const struct {
    const char* region;
    Polyline points;
  } expected[] = {
      {"bottom edge", {{1019, 763}, {4, 763}}},
      {"left edge", {{4, 763}, {4, 4}}},
      {"top edge", {{4, 4}, {1019, 4}}},
      {"right edge", {{1019, 763}, {1019, 4}}},
      {"top-left corner", {{4, 4}}},
      {"top-right corner", {{1019, 4}}},
      {"bottom-left corner", {{4, 763}}},
      {"bottom-right corner", {{1019, 763}}},
  };
  ASSERT_EQ(plan.Strokes().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(plan.Strokes()[i].region, expected[i].region);
    EXPECT_EQ(plan.Strokes()[i].points, expected[i].points) << expected[i].region;
  }
}

}  // namespace
}  // namespace wb::demo
