// The parts of a calibration run both drivers share: target order, the
// calibration screen's messages and dots, the averaging of a capture, and
// the measured grid logged and recorded as the block the board keeps.
#include "engine/calibration_run.h"

#include <gtest/gtest.h>

#include "tests/support/recording_ports.h"

namespace wb::engine {
namespace {

using testing::FixedScreen;
using testing::RecordingDiagnostics;

constexpr platform::WindowId kScreenWindow = 7;

// The calibration window (present or not) and the desktop the dots are
// drawn on, in one list of calls.
class ScreenLog : public platform::Windows, public platform::Screen {
 public:
  explicit ScreenLog(bool windowPresent) : windowPresent_(windowPresent) {}

  platform::WindowId FindByTitle(std::string_view title) override {
    calls.push_back("find " + std::string(title));
    return windowPresent_ ? kScreenWindow : platform::kNoWindow;
  }
  intptr_t Send(platform::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    calls.push_back("send " + std::to_string(window) + " " + std::to_string(message) + " " + std::to_string(wParam) +
                    "," + std::to_string(lParam));
    return 1;
  }
  platform::ScreenSize PrimarySize() override { return {1024, 768}; }
  void DrawCircle(int32_t x, int32_t y, int32_t radius, uint32_t colour) override {
    calls.push_back("circle " + std::to_string(x) + "," + std::to_string(y) + " r" + std::to_string(radius) + " " +
                    std::to_string(colour));
  }
  void RepaintAll() override { calls.push_back("repaint"); }

  std::vector<std::string> calls;

 private:
  bool windowPresent_;
};

class GridRig {
 public:
  GridRig(int32_t refNx, int32_t refNy, int32_t sideSpace) : block_(memory_.Memory()) {
    block_.SetGrid(refNx, refNy, sideSpace);
    FixedScreen screen(1024, 768);
    LayoutTargets(grid, block_, screen, diagnostics, 0, 0);
    diagnostics.lines.clear();
  }

  ReferenceGrid grid;
  RecordingDiagnostics diagnostics;

 private:
  shared::PrivateBlock memory_;
  shared::SharedBlock block_;
};

std::vector<std::string> Listed(const std::vector<CalibrationTarget>& targets) {
  std::vector<std::string> listed;
  for (const CalibrationTarget& t : targets)
    listed.push_back(std::to_string(t.index) + "@" + std::to_string(t.x) + "," + std::to_string(t.y));
  return listed;
}

TEST(CalibrationTargets, RowByRowFromTheTopEachFromTheLeft) {
  const struct {
    int32_t refNx, refNy;
    std::vector<std::string> targets;  // "k@x,y"
  } cases[] = {
      // 1024 x 768, sideSpace 5: the outer targets (extent / count) / 5 in from the edges.
      {3,
       3,
       {"0@68,51", "1@512,51", "2@956,51", "3@68,384", "4@512,384", "5@956,384", "6@68,717", "7@512,717", "8@956,717"}},
      {4,
       3,
       {"0@51,51", "1@358,51", "2@665,51", "3@973,51", "4@51,384", "5@358,384", "6@665,384", "7@973,384", "8@51,717",
        "9@358,717", "10@665,717", "11@973,717"}},
  };
  for (const auto& c : cases) {
    GridRig rig(c.refNx, c.refNy, 5);
    EXPECT_EQ(Listed(TargetsInOrder(rig.grid)), c.targets) << c.refNx << " x " << c.refNy;
  }
}

TEST(CalibrationScreenReports, MessagesOnlyToTheWindowDotsOnlyWhenAsked) {
  const CalibrationTarget target{4, 512, 384};
  const struct {
    const char* name;
    bool windowPresent;
    bool drawDots;
    std::vector<std::string> calls;
  } cases[] = {
      {"window, no dots",
       true,
       false,
       {"find SCWCAL_WINDOW", "send 7 3034 4,0", "send 7 3034 512,384", "send 7 3034 7,0", "send 7 3034 5,0",
        "repaint"}},
      {"no window, dots",
       false,
       true,
       {"find SCWCAL_WINDOW", "circle 512,384 r6 65330", "circle 512,384 r6 0", "repaint"}},
      {"no window, no dots", false, false, {"find SCWCAL_WINDOW", "repaint"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenLog log(c.windowPresent);
    TargetReporter screen(log, log);
    // The calls a run makes for one target, in a run's order.
    screen.Open(c.drawDots);
    screen.Report(shared::kCalRunStarted, 0);
    screen.Report(static_cast<uintptr_t>(target.x), target.y);
    screen.ShowTarget(target);
    screen.MarkCaptured(target);
    screen.Report(shared::kCalAllTargetsCaptured, 0);
    screen.Report(shared::kCalFinished, 0);
    screen.Close();
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(screen.HasWindow(), c.windowPresent);
  }
}

// Samples as a run reads them: a digit d is a valid sample at u = d, v = 10 d;
// 'o' a dark or invalid one, which starts the capture again.
TEST(TargetCaptureAverages, ThreeValidSamplesInARow) {
  const struct {
    const char* samples;
    bool full;
    double meanU = 0, meanV = 0;
  } cases[] = {
      {"123", true, 2.0, 20.0},
      {"12o345", true, 4.0, 40.0},
      {"12o", false},
      // 0.3333333333333333 x 7 is not 7 / 3 in the last bit.
      {"124", true, 2.333333333333333, 23.333333333333332},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    TargetCapture capture;
    for (const char* s = c.samples; *s && !capture.Full(); ++s) {
      if (*s == 'o') {
        capture.Restart();
      } else {
        capture.Store(*s - '0', 10.0 * (*s - '0'));
      }
    }
    ASSERT_EQ(capture.Full(), c.full);
    if (c.full) {
      EXPECT_EQ(capture.MeanU(), c.meanU);
      EXPECT_EQ(capture.MeanV(), c.meanV);
    }
  }
}

TEST(RecordMeasuredGridLog, EachDriversLinesAndTheBlockItSaves) {
  const struct {
    const char* name;
    RunEndTexts texts;
    std::vector<std::string> lines;
  } cases[] = {
      {"usb",
       kUsbRunEndTexts,
       {"Ul:100.50 400.25 700.00 100.50 400.25 700.00 100.50 400.25 700.00 ",
        "Vl:100.00 100.00 100.00 350.75 350.75 350.75 600.00 600.00 600.00 ", "refN=3 3, sideSpace=5\n",
        "For saving:  3  5  a 84"}},
      {"serial",
       kSerialRunEndTexts,
       {"\nUl:100.50 400.25 700.00 100.50 400.25 700.00 100.50 400.25 700.00 ",
        "\nVl:100.00 100.00 100.00 350.75 350.75 350.75 600.00 600.00 600.00 \n", "\nrefN=3 3, sideSpace=5\n",
        "For saving:  3  5  a 84 \n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridRig rig(3, 3, 5);
    for (int k = 0; k < 9; ++k) {
      rig.grid.Ul[k] = (k % 3 == 0) ? 100.5 : (k % 3 == 1) ? 400.25 : 700.0;
      rig.grid.Vl[k] = (k / 3 == 0) ? 100.0 : (k / 3 == 1) ? 350.75 : 600.0;
    }
    const link::CalibrationBlockBytes record = RecordMeasuredGrid(rig.grid, rig.diagnostics, c.texts);
    EXPECT_EQ(rig.diagnostics.lines, c.lines);
    // u 100.5 x 65 = 6532 (0x1984), v 350.75 x 65 = 22798 (0x590E, truncated)
    EXPECT_EQ(record[3], 0x84);
    EXPECT_EQ(record[4], 0x19);
    EXPECT_EQ(record[21 + 2 * 3], 0x0E);
    EXPECT_EQ(record[22 + 2 * 3], 0x59);
    EXPECT_EQ(record[255], 0x6F) << "the upload seals the block";
  }
}

// The counts logged are the layout's: rows never above columns, sides at most 7.
TEST(RecordMeasuredGridLog, CountsAreTheLayoutsNotTheRequest) {
  const struct {
    int32_t refNx, refNy;
    const char* countsLine;
    uint8_t header[3];
  } cases[] = {
      {5, 6, "refN=5 5, sideSpace=5\n", {5, 5, 10}},
      {9, 8, "refN=7 7, sideSpace=5\n", {7, 5, 10}},
      {5, 3, "refN=5 3, sideSpace=5\n", {3, 5, 16}},
  };
  for (const auto& c : cases) {
    GridRig rig(c.refNx, c.refNy, 5);
    const link::CalibrationBlockBytes record = RecordMeasuredGrid(rig.grid, rig.diagnostics, kUsbRunEndTexts);
    ASSERT_EQ(rig.diagnostics.lines.size(), 4u);
    EXPECT_EQ(rig.diagnostics.lines[2], c.countsLine);
    EXPECT_EQ(record[0], c.header[0]);
    EXPECT_EQ(record[1], c.header[1]);
    EXPECT_EQ(record[2], c.header[2]);
  }
}

}  // namespace
}  // namespace wb::engine
