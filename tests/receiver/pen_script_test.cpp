/*
 * Checks the pen script builder, its text parser and the target layout. A chain of PenScript calls
 * is turned by Build into a PenTimeline of strokes. Its PenAt gives the pen's point at a board
 * time, or nothing while the pen is lifted. ParsePenScript turns one action per line into the same
 * timeline, or into an error that names the line.
 */
#include "sim/receiver/pen_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace wb::receiver {
namespace {

TEST(PenScript, TargetsAreLaidOutAsTheDriversLayThemOut) {
  // 1024 wide, 5 columns, sideSpace 5: margin (1024 / 5) / 5 = 40.
  const auto targets = TargetPositions(5, 3, 5, 1024, 768);
  ASSERT_EQ(targets.size(), 15u);
  // The 40-pixel margins leave 944 pixels between the outer columns, split into four steps of 236.
  const double columns[] = {40, 276, 512, 748, 984};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(targets[i].x, columns[i]);
  // 768 high, 3 rows: margin (768 / 3) / 5 = 51; rows 51, 384, 717.
  EXPECT_EQ(targets[0].y, 51);
  // Rows use the same rule: 666 pixels between the outer rows, in two steps of 333, and target 5
  // starts the second row of five.
  EXPECT_EQ(targets[5].y, 384);
  EXPECT_EQ(targets[14].y, 717);
}

TEST(PenScript, TimelineAnswersWhereThePenIs) {
  const PenTimeline t =
      PenScript().Wait(100).Press(10, 20).Hold(50).MoveTo(110, 20, 100).Lift().Wait(30).Tap(500, 400, 40).Build();
  EXPECT_FALSE(t.PenAt(0));
  EXPECT_FALSE(t.PenAt(99));
  EXPECT_EQ(t.PenAt(100), (ScreenPoint{10, 20}));
  // Press at 100, a 50 ms hold to 150, then a 100 ms move from x 10 to 110: at 175 the move is 25
  // ms in, so x is 10 + 25.
  EXPECT_EQ(t.PenAt(175), (ScreenPoint{35, 20}));  // a quarter of the way
  // The move ends at 250, where the pen lifts; the wait runs to 280, and the 40 ms tap covers 280
  // up to but not including 320.
  EXPECT_FALSE(t.PenAt(250));
  EXPECT_EQ(t.PenAt(280), (ScreenPoint{500, 400}));
  EXPECT_EQ(t.PenAt(319), (ScreenPoint{500, 400}));
  EXPECT_FALSE(t.PenAt(320));
  EXPECT_EQ(t.end, 320u);
}

TEST(PenScript, ThreeFlashIsThreeShortStrokesAtOnePoint) {
  const PenTimeline t = PenScript().ThreeFlash(300, 200, 20, 30).Build();
  ASSERT_EQ(t.strokes.size(), 3u);
  // Each flash lasts 20 ms and is followed by a 30 ms gap, so the strokes begin every 50 ms.
  const BoardTime starts[] = {0, 50, 100};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.strokes[i].start, starts[i]);
    EXPECT_EQ(t.strokes[i].end, starts[i] + 20);
    EXPECT_EQ(t.strokes[i].from, (ScreenPoint{300, 200}));
  }
  EXPECT_FALSE(t.PenAt(120)) << "the gesture ends with the pen lifted";
}

TEST(PenScript, PenLeftDownStaysDownAfterTheScript) {
  const PenTimeline t = PenScript().Press(5, 6).Hold(10).Build();
  // The script never lifts the pen, so PenAt keeps the last point for any later time.
  EXPECT_EQ(t.PenAt(1'000'000), (ScreenPoint{5, 6}));
}

TEST(PenScript, TextFormReadsLikeTheBuilder) {
  const std::string text =
      "# touch the targets, then write\n"
      "screen 1280 800\n"
      "wait 500\n"
      "targets 3 3 5 600 400   # dwell, gap\n"
      "press 100 100\n"
      "move 200 150 300\n"
      "hold 50\n"
      "lift\n"
      "tap 640 400\n"
      "flash 640 400\n"
      "stray 900 100\n"
      "wait 1000\n"
      "unplug\n";
  const ParsedScript parsed = ParsePenScript(text);
  ASSERT_TRUE(parsed.timeline) << parsed.error;
  const PenTimeline expected = PenScript()
                                   .Screen(1280, 800)
                                   .Wait(500)
                                   .TouchTargets(3, 3, 5, 600, 400)
                                   .Press(100, 100)
                                   .MoveTo(200, 150, 300)
                                   .Hold(50)
                                   .Lift()
                                   .Tap(640, 400)
                                   .ThreeFlash(640, 400)
                                   .StrayLight(900, 100)
                                   .Wait(1000)
                                   .Unplug()
                                   .Build();
  // Only each stroke's start time and end point are compared, along with the unplug time and the
  // number of stray lights.
  ASSERT_EQ(parsed.timeline->strokes.size(), expected.strokes.size());
  for (size_t i = 0; i < expected.strokes.size(); ++i) {
    EXPECT_EQ(parsed.timeline->strokes[i].start, expected.strokes[i].start);
    EXPECT_EQ(parsed.timeline->strokes[i].to, expected.strokes[i].to);
  }
  EXPECT_EQ(parsed.timeline->unplugAt, expected.unplugAt);
  // PenAt(500) falls right after the 500 ms wait, when the first target is touched; its margins
  // (1280 / 3) / 5 and (800 / 3) / 5 truncate to 85 and 53.
  ASSERT_EQ(parsed.timeline->strayLight.size(), 1u);
  // The first target of a 3 x 3 layout on 1280 x 800, sideSpace 5: (85, 53).
  EXPECT_EQ(parsed.timeline->PenAt(500), (ScreenPoint{85, 53}));
}

TEST(PenScript, BadLinesAreReportedWithTheirNumber) {
  // Messages name the one-based line. For a bad argument list they give the range of counts the
  // action accepts; negative and out-of-range values such as 1e30 get that same message, and a
  // targets layout that is too small gets its own.
  const std::pair<const char*, const char*> cases[] = {
      {"wait 10\njump 3 4\n", "line 2: unknown action 'jump'"},
      {"press 10\n", "line 1: 'press' takes 2 to 2 non-negative numbers"},
      {"tap 1 2 3 4\n", "line 1: 'tap' takes 2 to 3 non-negative numbers"},
      {"wait -5\n", "line 1: 'wait' takes 1 to 1 non-negative numbers"},
      {"hold 1e30\n", "line 1: 'hold' takes 1 to 1 non-negative numbers"},
      {"targets 1 3 5\n", "line 1: 'targets' needs at least 2 x 2 targets and a sideSpace of 1 or more"},
  };
  for (const auto& [text, error] : cases) {
    const ParsedScript parsed = ParsePenScript(text);
    EXPECT_FALSE(parsed.timeline) << text;
    EXPECT_EQ(parsed.error, error);
  }
}

TEST(PenScript, ExampleScriptsOfTheToolParse) {
  for (const char* name : {"calibrate-4x3.txt", "stray-light.txt"}) {
    // RECEIVER_SCRIPTS_DIR is a preprocessor macro naming the directory that holds the tool's
    // example scripts.
    std::ifstream in(std::string(RECEIVER_SCRIPTS_DIR) + "/" + name);
    ASSERT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    const ParsedScript parsed = ParsePenScript(text.str());
    EXPECT_TRUE(parsed.timeline) << name << ": " << parsed.error;
  }
}

}  // namespace
}  // namespace wb::receiver
