#pragma once
// Another process writes the fields a driver reads with hostile values at the
// worst moments. The rows, the moments, and what every driver must still do
// afterwards: store the grid its run measured, send no request byte it was
// not asked for, put the pointer where the pen touches and let every button
// go. Each driver's test adds its own start-up, moments and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "link/board_command_letters.h"
#include "platform/ports/pointer.h"
#include "shared/shared_block.h"
#include "sim/receiver/pen_script.h"
#include "sim/receiver/receiver_board.h"
#include "tests/support/driver_sim_fixture.h"

namespace wb::drivers::testing {

enum class Moment {
  kDrawing,           // mid-stroke while tracking
  kWithRequest,       // written just before CalibF = 1
  kRunStarted,        // when the screen hears 3034 (4, 0)
  kFirstTarget,       // when the screen hears the first target
  kAllCaptured,       // 3034 (7, 0): before the grid is recorded
  kBeforeTableBuild,  // 3034 (5, 0): before the grid is stored and the tables rebuilt
  kStartUp,           // when the driver reaches preMode 3
  kRemovalCheck,      // 100 ms into the 200 ms check after the board is pulled
};

// One field written whole: a 32-bit word, or the one byte of the heartbeat.
struct BlockWrite {
  size_t offset;
  int32_t value;
  bool isByte = false;
};

struct HostileRow {
  const char* name;
  Moment moment;
  std::vector<BlockWrite> writes;
  // What the run measured, or nothing when no run is expected: rows, margin, columns.
  std::optional<std::array<int, 3>> storedGrid = {};
  std::vector<std::string> logged = {};  // in this order
  int runs = 0;                          // calibration runs started
  bool ends = false;                     // the driver ends (with preMode -1)
};
inline void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

inline std::vector<BlockWrite> Grid(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  namespace offset = shared::offset;
  return {{offset::kRefNx, refNx}, {offset::kRefNy, refNy}, {offset::kSideSpace, sideSpace}};
}

// The rows both drivers meet alike: they take these fields through the same
// engine and block code, so the reaction and its log lines are the same.
inline std::vector<HostileRow> CommonRows() {
  namespace offset = shared::offset;
  return {
      // While the pen draws.
      {"DrawingCommandRequestIntMin", Moment::kDrawing, {{offset::kCommandRequest, INT32_MIN}}},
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
      // With the calibration request; a margin so wide that the top row would
      // sit on pixel row 0 is replaced too.
      {"RequestGridZero",
       Moment::kWithRequest,
       Grid(0, 0, 0),
       {{3, 5, 4}},
       {"RefNx=0 out of range, using 4\n", "RefNy=0 out of range, using 3\n", "sideSpace=0 out of range, using 5\n"},
       1},
      {"RequestMarginTooWideForTheScreen",
       Moment::kWithRequest,
       Grid(7, 7, 200),
       {{7, 5, 7}},
       {"sideSpace=200 out of range, using 5\n"},
       1},
      // During the run: it still ends with the grid it started with.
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
      // While the driver comes up: the board's block replaces the grid.
      {"StartUpGridIntMin", Moment::kStartUp, Grid(INT32_MIN, INT32_MAX, 0), {}, {"RefNx=4, RefNy=3, space=5"}},
  };
}

// The common rows, then the driver's own.
inline std::vector<HostileRow> WithCommonRows(std::vector<HostileRow> own) {
  std::vector<HostileRow> rows = CommonRows();
  rows.insert(rows.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return rows;
}

// `Sim` is the driver's simulated PC; the test names the receiver it plugged in.
template <class Sim>
class HostileBlockTest : public Sim, public ::testing::WithParamInterface<HostileRow> {
 protected:
  virtual receiver::ReceiverBoard& BoardModel() = 0;
  virtual void SetPenScript(receiver::PenTimeline script) = 0;

  // The row's writes, once.
  void Apply() {
    if (applied_) return;
    applied_ = true;
    for (const BlockWrite& write : this->GetParam().writes) {
      if (write.isByte) {
        this->block_->WriteByte(write.offset, static_cast<uint8_t>(write.value));
      } else {
        this->block_->WriteWord(write.offset, write.value);
      }
    }
  }

  // The person touches every target shown; the writes land at the row's
  // moment of the run.
  void OpenTouchedScreen() {
    this->DriverSim::OpenCalibrationWindow([this](const Report& report) {
      if (IsRowMoment(report)) Apply();
      if (report.lParam == 0) return;
      ++targets;
      SetPenScript(receiver::TouchOnTarget(static_cast<double>(report.wParam), static_cast<double>(report.lParam)));
    });
  }

  int StartedRuns() const {
    return static_cast<int>(std::count(this->reports.begin(), this->reports.end(), Report{shared::kCalRunStarted, 0}));
  }

  // What holds after every row that leaves the driver tracking: the run's
  // grid is the one stored, no request byte went out unasked, and the pen
  // still moves the pointer and lets its buttons go.
  void ExpectTheDriverStillServes(VirtualTime trackingSince) {
    const HostileRow& row = this->GetParam();
    if (row.storedGrid) {
      const auto& stored = BoardModel().StoredCalibration();
      const auto [rows, margin, columns] = *row.storedGrid;
      EXPECT_EQ(stored[0], rows);
      EXPECT_EQ(stored[1], margin);
      EXPECT_EQ(stored[2], columns * 10 / rows);
      EXPECT_EQ(targets, rows * columns * row.runs);
    }
    // A run sends some of the request letters for its own reasons.
    for (const receiver::CommandRecord& record : BoardModel().Commands()) {
      if (record.at < trackingSince || row.runs > 0) continue;
      for (int32_t code = 1; code <= 4; ++code) EXPECT_NE(record.command, *link::command::RequestedCommand(code));
    }
    for (const auto& [x, y] : {std::pair{200.0, 150.0}, std::pair{512.0, 384.0}}) {
      const auto landed = PointerAfterTouch(x, y);
      ASSERT_TRUE(landed) << "no pointer action at " << x << "," << y;
      EXPECT_NEAR(landed->first, x, 4.0);
      EXPECT_NEAR(landed->second, y, 4.0);
    }
    int leftHeld = 0;
    int rightHeld = 0;
    for (const JournalEntry& event : this->MouseEvents()) {
      leftHeld += (event.a & platform::kMouseLeftDown ? 1 : 0) - (event.a & platform::kMouseLeftUp ? 1 : 0);
      rightHeld += (event.a & platform::kMouseRightDown ? 1 : 0) - (event.a & platform::kMouseRightUp ? 1 : 0);
    }
    EXPECT_EQ(leftHeld, 0) << "the left button is still held";
    EXPECT_EQ(rightHeld, 0) << "the right button is still held";
  }

  int targets = 0;

 private:
  bool IsRowMoment(const Report& report) const {
    switch (this->GetParam().moment) {
      case Moment::kRunStarted: return report == Report{shared::kCalRunStarted, 0};
      case Moment::kFirstTarget: return report.lParam != 0;
      case Moment::kAllCaptured: return report == Report{shared::kCalAllTargetsCaptured, 0};
      case Moment::kBeforeTableBuild: return report == Report{shared::kCalFinished, 0};
      default: return false;
    }
  }

  // Where a pen touch at (x, y) puts the pointer, in pixels of the 1024 x 768 screen.
  std::optional<std::pair<double, double>> PointerAfterTouch(double x, double y) {
    const size_t before = this->MouseEvents().size();
    SetPenScript(receiver::PenScript().Wait(50).Press(x, y).Hold(300).Lift().Build());
    this->kernel.RunFor(600);
    const std::vector<JournalEntry> events = this->MouseEvents();
    if (events.size() <= before) return std::nullopt;
    return std::pair{events[before].b * 1024.0 / 65535.0, events[before].c * 768.0 / 65535.0};
  }

  bool applied_ = false;
};

}  // namespace wb::drivers::testing
