// The whole suite on one simulated PC: Velmora, the real supervisor and the
// real ZelvoHID it launches, a USB receiver, and a person who calibrates
// from the tray menu by touching the targets the calibration screen shows.
#include <gtest/gtest.h>

#include <cmath>

#include "supervisor/supervisor.h"
#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

constexpr const char* kUsbDriverPath = "C:\\suite\\ZelvoHID.exe";
constexpr const char* kReceiverId = "USB\\VID_2246&PID_0001\\7&2C1F0A&0&1";

// The block as each supervisor found it when it started.
struct BlockAtStart {
  VirtualTime at;
  int32_t calibF;
  int32_t liveness;
  int32_t calRows;
  uint8_t boardPresent;
};

class SuiteSim : public TraySim {
 protected:
  // Everything installed beside Velmora, a calibrated receiver plugged in,
  // and Velmora started; returns when the driver tracks.
  void StartSuite() {
    machine.InstallProgram(kSupervisorPath, [this](platform::Os& os) {
      if (block_) {
        starts.push_back({kernel.Now(), Block().CalibF(), Block().DriverLiveness(),
                          Block().ReadWord(shared::offset::kCalRows), Block().BoardPresentByte()});
      }
      os.processExit.Exit(supervisor::RunSupervisor(os));
    });
    machine.InstallProgram(kUsbDriverPath, [](platform::Os& os) { os.processExit.Exit(hiddriver::RunUsbDriver(os)); });
    PlugReceiver(receiver::CalibratedBoardConfig());
    machine.PlugUsbDevice(kReceiverId, platform::kDeviceTypeInterface);
    StartTray();
    ASSERT_TRUE(RunUntil([this] { return block_ && PreMode() == 9 && tray->Icon() == icon::kReady; }, 40'000));
  }

  // The person touches each new target 300 ms after the screen shows it,
  // or presses Esc instead once `escAtTarget` targets are shown.
  void WatchTheScreen(size_t escAtTarget = 0) {
    tray->SetOnRedraw([this, escAtTarget](const platform::CalibrationScene& scene) {
      const size_t shown = scene.images.size() - 2;  // without the instruction and the centre mark
      if (shown <= touched) return;
      touched = shown;
      const platform::ImagePlacement& target = scene.images[shown];
      touchedAt.push_back({target.centreX, target.centreY});
      if (shown == escAtTarget) return tray->PressEsc();
      board->SetScript(receiver::TouchOnTarget(target.centreX, target.centreY));
    });
  }

  // The person calibrates from the menu: 12 points, the prompt confirmed.
  void Calibrate() {
    touched = 0;
    touchedAt.clear();
    tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 1'500});
    OpenCalibrationScreen(/*twelvePoints=*/true);
  }

  std::vector<JournalEntry> ReportsOf(int64_t code) {
    std::vector<JournalEntry> found;
    for (const JournalEntry& entry : MessagesTo(shared::names::kCalibrationWindowTitle)) {
      if (entry.a == shared::kCalibrationReportMessage && entry.b == code && entry.c == 0) found.push_back(entry);
    }
    return found;
  }
  std::vector<VirtualTime> ClosesOfSupervisor() {
    std::vector<VirtualTime> times;
    for (const JournalEntry& entry : MessagesTo(shared::names::kSupervisorWindowTitle)) times.push_back(entry.time);
    return times;
  }
  SimOs* Running(const char* path) { return machine.RunningProgram(path); }

  std::vector<BlockAtStart> starts;
  size_t touched = 0;
  std::vector<std::pair<int32_t, int32_t>> touchedAt;
};

TEST_F(SuiteSim, APersonCalibratesTwelvePointsFromTheMenuAndThePenLandsWhereItTouches) {
  StartSuite();
  ASSERT_NE(Running(kUsbDriverPath), nullptr);
  WatchTheScreen();
  Calibrate();
  ASSERT_TRUE(RunUntil([this] { return !tray->ScreenOpen(); }, 120'000));

  // Every target the screen showed was touched, row by row; the end code
  // closed the screen one second later with OK and nothing restarted.
  const auto expected = receiver::TargetPositions(4, 3, 5, 1024, 768);
  ASSERT_EQ(touchedAt.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(touchedAt[i].first, std::lround(expected[i].x));
    EXPECT_EQ(touchedAt[i].second, std::lround(expected[i].y));
  }
  const auto ends = ReportsOf(shared::kCalFinished);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(tray->Screens().back().ended, ends[0].time + 1'000);
  EXPECT_EQ(tray->Screens().back().ok, true);
  EXPECT_TRUE(ClosesOfSupervisor().empty());
  const auto& stored = board->Board().StoredCalibration();
  EXPECT_EQ(stored[0], 3) << "rows";
  EXPECT_EQ(stored[2], 4 * 10 / 3) << "columns per row, in tenths";
  ASSERT_TRUE(RunUntilPreMode(9, 5'000));

  // A stroke lands where the pen is.
  const size_t before = MouseEvents().size();
  board->SetScript(
      receiver::PenScript().Wait(50).Press(300, 250).Hold(200).MoveTo(700, 500, 400).Hold(200).Lift().Build());
  kernel.RunFor(1'200);
  const auto events = MouseEvents();
  ASSERT_GT(events.size(), before + 2);
  const auto pixels = [](const JournalEntry& move) {
    return std::pair{static_cast<double>(move.b) * 1024.0 / 65535.0, static_cast<double>(move.c) * 768.0 / 65535.0};
  };
  EXPECT_NEAR(pixels(events[before]).first, 300, 4.0);
  EXPECT_NEAR(pixels(events[before]).second, 250, 4.0);
  const auto& lastMove = *std::find_if(events.rbegin(), events.rend(),
                                       [](const JournalEntry& e) { return (e.a & platform::kMouseMove) != 0; });
  EXPECT_NEAR(pixels(lastMove).first, 700, 4.0);
  EXPECT_NEAR(pixels(lastMove).second, 500, 4.0);

  // Exit: the supervisor is closed, it ends the driver, and Velmora ends a
  // second later without its icon.
  const VirtualTime exitAt = kernel.Now() + 300;
  ChooseFromMenu(command::kExit);
  ASSERT_TRUE(RunUntil([this] { return TrayEnded(); }, 5'000));
  EXPECT_EQ(kernel.Now(), exitAt + 1'000);
  EXPECT_EQ(ClosesOfSupervisor(), std::vector<VirtualTime>{exitAt});
  EXPECT_EQ(Running(kSupervisorPath), nullptr);
  EXPECT_EQ(Running(kUsbDriverPath), nullptr);
  EXPECT_EQ(PreMode(), -1);
  EXPECT_FALSE(tray->Icon().has_value());
}

TEST_F(SuiteSim, AnAbortAfterTheFirstTargetRestartsTheSupervisor) {
  StartSuite();
  SimOs* firstDriver = Running(kUsbDriverPath);
  WatchTheScreen(/*escAtTarget=*/1);
  Calibrate();
  ASSERT_TRUE(RunUntil([this] { return !tray->ScreenOpen(); }, 60'000));
  const VirtualTime abortedAt = *tray->Screens().back().ended;
  EXPECT_EQ(tray->Screens().back().ok, false);

  // Closed at once, started again one second later on a reset block.
  EXPECT_EQ(ClosesOfSupervisor(), std::vector<VirtualTime>{abortedAt});
  ASSERT_TRUE(RunUntil([this] { return starts.size() == 2; }, 2'000));
  EXPECT_EQ(starts[1].at, abortedAt + 1'000);
  EXPECT_EQ(starts[1].calibF, 0);
  EXPECT_EQ(starts[1].liveness, 0);
  EXPECT_EQ(starts[1].calRows, 0);
  EXPECT_EQ(starts[1].boardPresent, 0);
  EXPECT_TRUE(firstDriver->process().HasEnded());

  // The new supervisor brings a new driver to tracking, and the icon follows.
  ASSERT_TRUE(RunUntil([this] { return PreMode() == 9 && tray->Icon() == icon::kReady; }, 40'000));
  EXPECT_NE(Running(kUsbDriverPath), firstDriver);
}

TEST_F(SuiteSim, ANewScreenSizeRestartsTheSupervisor) {
  StartSuite();
  EXPECT_TRUE(ClosesOfSupervisor().empty()) << "the size at start-up is no change";
  const VirtualTime changedAt = kernel.Now();
  machine.SetScreen({1280, 1024});
  ASSERT_TRUE(RunUntil([this] { return starts.size() == 2; }, 3'000));
  const auto closes = ClosesOfSupervisor();
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_LE(closes[0], changedAt + 1'000);
  EXPECT_EQ(starts[1].at, closes[0] + 1'000);
  ASSERT_TRUE(RunUntil([this] { return PreMode() == 9 && tray->Icon() == icon::kReady; }, 40'000));
}

}  // namespace
}  // namespace wb::tray::testing
