// Another process writes the fields ZelvoHID reads with hostile values at the
// worst moments: while the pen draws, with a calibration request, at each
// step of a calibration run (its start, after the last target, before the
// table build), while the start-up worker comes up, and while the driver
// checks whether its board was removed. The driver reacts as its rules say
// for any value, or falls back to a safe one with a log line; it never
// crashes, hangs, or leaves the pointer in a wrong place.
#include <gtest/gtest.h>

#include <climits>

#include "link/board_command_letters.h"
#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

namespace offset = shared::offset;

enum class Moment {
  kDrawing,           // mid-stroke while tracking
  kWithRequest,       // written just before CalibF = 1
  kRunStarted,        // when the screen hears 3034 (4, 0)
  kFirstTarget,       // when the screen hears the first target
  kAllCaptured,       // 3034 (7, 0): before the grid is recorded
  kBeforeTableBuild,  // 3034 (5, 0): before the tables are rebuilt
  kStartUp,           // when the start-up worker reaches preMode 3
  kRemovalCheck,      // 100 ms into the 200 ms check after the board is pulled
};

struct Write {
  size_t offset;
  int32_t value;
  bool isByte = false;
};

struct HostileRow {
  const char* name;
  Moment moment;
  std::vector<Write> writes;
  // What the run measured, or nothing when no run is expected: rows, margin, columns.
  std::optional<std::array<int, 3>> storedGrid = {};
  std::vector<std::string> logged = {};  // in this order
  int runs = 0;                          // calibration runs started
  bool ends = false;                     // the driver ends (with preMode -1)
};
void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

std::vector<Write> Grid(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  return {{offset::kRefNx, refNx}, {offset::kRefNy, refNy}, {offset::kSideSpace, sideSpace}};
}

class HidHostileBlock : public HidSim, public ::testing::WithParamInterface<HostileRow> {
 protected:
  void Apply() {
    if (applied_) return;
    applied_ = true;
    for (const Write& write : GetParam().writes) {
      if (write.isByte) {
        Block().WriteByte(write.offset, static_cast<uint8_t>(write.value));
      } else {
        Block().WriteWord(write.offset, write.value);
      }
    }
  }

  // The person touches every target shown; the hostile writes land at the
  // row's moment of the run.
  void OpenTouchedScreen() {
    DriverSim::OpenCalibrationWindow([this](const Report& report) {
      const Moment moment = GetParam().moment;
      if ((moment == Moment::kRunStarted && report == Report{shared::kCalRunStarted, 0}) ||
          (moment == Moment::kFirstTarget && report.lParam != 0) ||
          (moment == Moment::kAllCaptured && report == Report{shared::kCalAllTargetsCaptured, 0}) ||
          (moment == Moment::kBeforeTableBuild && report == Report{shared::kCalFinished, 0})) {
        Apply();
      }
      if (report.lParam == 0) return;
      ++targets;
      board->SetScript(receiver::TouchOnTarget(static_cast<double>(report.wParam), static_cast<double>(report.lParam)));
    });
  }

  // Where a pen touch at (x, y) puts the pointer, in pixels of the 1024 x 768 screen.
  std::optional<std::pair<double, double>> PointerAfterTouch(double x, double y) {
    const size_t before = MouseEvents().size();
    board->SetScript(receiver::PenScript().Wait(50).Press(x, y).Hold(300).Lift().Build());
    kernel.RunFor(600);
    const auto events = MouseEvents();
    if (events.size() <= before) return std::nullopt;
    return std::pair{events[before].b * 1024.0 / 65535.0, events[before].c * 768.0 / 65535.0};
  }

  int StartedRuns() const { return static_cast<int>(std::count(reports.begin(), reports.end(), Report{4, 0})); }

  bool applied_ = false;
  int targets = 0;
};

TEST_P(HidHostileBlock, ReactsAsItsRulesSayOrFallsBackSafely) {
  const HostileRow& row = GetParam();
  HoldSharedBlock();
  OpenTouchedScreen();
  PlugReceiver(CalibratedBoard());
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
      board->SetScript(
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
  if (row.storedGrid) {
    const auto& stored = board->Board().StoredCalibration();
    const auto [rows, margin, columns] = *row.storedGrid;
    EXPECT_EQ(stored[0], rows);
    EXPECT_EQ(stored[1], margin);
    EXPECT_EQ(stored[2], columns * 10 / rows);
    EXPECT_EQ(targets, rows * columns * row.runs);
  }
  // No request byte reached the board for a code outside 1..4 (a run sends
  // some of the same letters for its own reasons).
  for (const receiver::CommandRecord& record : board->Board().Commands()) {
    if (record.at < tracking || row.runs > 0) continue;
    for (const uint8_t requestByte : link::command::kRequestBytes) EXPECT_NE(record.command, requestByte);
  }
  EXPECT_EQ(Block().CommandRequest(), 0) << "an unknown request is cleared in tracking";
  EXPECT_NE(Block().BoardPresentByte(), 0) << "every report rewrites the heartbeat";

  // The pointer still lands where the pen touches, and is let go.
  for (const auto& [x, y] : {std::pair{200.0, 150.0}, std::pair{512.0, 384.0}}) {
    const auto landed = PointerAfterTouch(x, y);
    ASSERT_TRUE(landed) << "no pointer action at " << x << "," << y;
    EXPECT_NEAR(landed->first, x, 4.0);
    EXPECT_NEAR(landed->second, y, 4.0);
  }
  // Every button pressed is let go again.
  int leftHeld = 0;
  int rightHeld = 0;
  for (const JournalEntry& event : MouseEvents()) {
    leftHeld += (event.a & platform::kMouseLeftDown ? 1 : 0) - (event.a & platform::kMouseLeftUp ? 1 : 0);
    rightHeld += (event.a & platform::kMouseRightDown ? 1 : 0) - (event.a & platform::kMouseRightUp ? 1 : 0);
  }
  EXPECT_EQ(leftHeld, 0);
  EXPECT_EQ(rightHeld, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HidHostileBlock,
    ::testing::ValuesIn(std::vector<HostileRow>{
        // While the pen draws.
        {"DrawingCommandRequestIntMin", Moment::kDrawing, {{offset::kCommandRequest, INT32_MIN}}},
        {"DrawingCommandRequestMinusOne", Moment::kDrawing, {{offset::kCommandRequest, -1}}},
        {"DrawingCommandRequestIntMax", Moment::kDrawing, {{offset::kCommandRequest, INT32_MAX}}},
        {"DrawingPointerModesIntMin",
         Moment::kDrawing,
         {{offset::kSignKMode, INT32_MIN}, {offset::kHoldRightClickMode, INT32_MIN}},
         {},
         {"pointer mode A -> C: stroke ended"}},
        {"DrawingHoldModeMinusOne",
         Moment::kDrawing,
         {{offset::kHoldRightClickMode, -1}},
         {},
         {"pointer mode A -> B: stroke ended"}},
        {"DrawingGridIntMin", Moment::kDrawing, Grid(INT32_MIN, INT32_MIN, INT32_MIN)},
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
        {"RequestGridZero",
         Moment::kWithRequest,
         Grid(0, 0, 0),
         {{3, 5, 4}},
         {"RefNx=0 out of range, using 4\n", "RefNy=0 out of range, using 3\n", "sideSpace=0 out of range, using 5\n"},
         1},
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
        // A margin so wide that the top row would sit on pixel row 0.
        {"RequestMarginTooWideForTheScreen",
         Moment::kWithRequest,
         Grid(7, 7, 200),
         {{7, 5, 7}},
         {"sideSpace=200 out of range, using 5\n"},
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
        {"RunStartedCommandRequestIntMax",
         Moment::kRunStarted,
         {{offset::kCommandRequest, INT32_MAX}},
         {{3, 5, 4}},
         {},
         1},
        {"RunStartedPointerModesIntMin",
         Moment::kRunStarted,
         {{offset::kSignKMode, INT32_MIN}, {offset::kHoldRightClickMode, INT32_MAX}},
         {{3, 5, 4}},
         {},
         1},
        {"FirstTargetCalibFIntMin", Moment::kFirstTarget, {{offset::kCalibF, INT32_MIN}}, {{3, 5, 4}}, {}, 2},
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
        // While the start-up worker comes up: the board's block replaces the grid.
        {"StartUpGridIntMin", Moment::kStartUp, Grid(INT32_MIN, INT32_MAX, 0), {}, {"RefNx=4, RefNy=3, space=5"}},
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
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::hiddriver::testing
