// The calibration screen as the person and a driver drive it: every state's
// way out, the close rule, the 3034 codes, the 20 s time-out, Esc before and
// after the first target, what the screen shows, and hostile reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

struct Step {
  enum class Do { kReport, kEsc, kClick, kPreMode };
  VirtualTime at;  // since the screen opened
  Do what;
  int64_t a = 0;  // wParam, or preMode
  int64_t b = 0;  // lParam
};
Step Target(VirtualTime at, int64_t x, int64_t y) { return {at, Step::Do::kReport, x, y}; }
Step Code(VirtualTime at, int64_t code) { return {at, Step::Do::kReport, code, 0}; }
Step Esc(VirtualTime at) { return {at, Step::Do::kEsc}; }
Step Click(VirtualTime at) { return {at, Step::Do::kClick}; }
Step DriverStops(VirtualTime at) { return {at, Step::Do::kPreMode, -1}; }
// The driver stopped and the supervisor started the next one before the
// status tick saw -1.
Step NextDriverStarts(VirtualTime at, int64_t preMode = 1) { return {at, Step::Do::kPreMode, preMode}; }

class ScreenSim : public TraySim {
 protected:
  // Velmora with a tracking driver, and the screen opened from the menu.
  // The prompt is answered 500 ms after it opens, or left open.
  void OpenScreen(std::optional<bool> prompt = true, bool twelvePoints = false) {
    InstallStandInSupervisor();
    StartTray();
    SetPreMode(9);
    RunTo(1'001);
    if (prompt) tray->AnswerNext(Dialog::kPrompt, {.ok = *prompt, .afterMs = 500});
    OpenCalibrationScreen(twelvePoints);
    screenOpened = tray->Screens().back().opened;
    // Whether the request was ever raised, whatever resets it later.
    watcher = kernel.SchedulePeriodic(kernel.Now(), 1, [this] { calibFRaised |= Block().CalibF() == 1; });
  }
  void TearDown() override {
    if (watcher) kernel.Cancel(*watcher);
    TraySim::TearDown();
  }
  void Do(const Step& step) {
    kernel.RunUntil(screenOpened + step.at);
    switch (step.what) {
      case Step::Do::kReport:
        machine.SendMessage(machine.FindWindow(shared::names::kCalibrationWindowTitle),
                            shared::kCalibrationReportMessage, static_cast<uintptr_t>(step.a),
                            static_cast<intptr_t>(step.b));
        return;
      case Step::Do::kEsc: return tray->PressEsc();
      case Step::Do::kClick: return tray->ClickScreen();
      case Step::Do::kPreMode: return SetPreMode(static_cast<int32_t>(step.a));
    }
  }
  // The n-th status tick (every 1000 ms since Velmora started) after `at`.
  VirtualTime StatusTickAfter(VirtualTime at, int n) const { return trayStart + ((at - trayStart) / 1000 + n) * 1000; }
  // Targets drawn in a scene: every image but the instruction and the centre mark.
  static std::vector<platform::ImagePlacement> Targets(const platform::CalibrationScene& scene) {
    return {scene.images.begin() + 1, scene.images.end() - 1};
  }

  VirtualTime screenOpened = 0;
  bool calibFRaised = false;
  std::optional<wb::sim::Kernel::ActionId> watcher;
};

struct ScreenCase {
  const char* name = nullptr;
  std::optional<bool> prompt{};  // answered 500 ms after it opens; nullopt: left open
  std::vector<Step> steps{};
  std::optional<VirtualTime> endsAt{};  // since the screen opened; nullopt: see `endsOnStatusTick`
  int endsOnStatusTick = 0;             // the n-th status tick after the last step ends it
  bool ok = false;
  bool restarts = false;  // the supervisor is closed at the end and started 1000 ms later
  bool requested = true;  // `CalibF` was raised
  const char* message = nullptr;
};
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class ScreenRules : public ScreenSim, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenRules, EndsAsTheCloseRuleSays) {
  const ScreenCase& c = GetParam();
  OpenScreen(c.prompt);
  for (const Step& step : c.steps) Do(step);
  kernel.RunUntil(screenOpened + 30'000);

  const SimTray::ScreenRecord& screen = tray->Screens().back();
  EXPECT_EQ(screen.title, "SCWCAL_WINDOW");
  EXPECT_EQ(screen.size.width, 1024);
  EXPECT_EQ(screen.size.height, 768);
  ASSERT_TRUE(screen.ended.has_value()) << "still open";
  const VirtualTime expectedEnd =
      c.endsAt ? screenOpened + *c.endsAt : StatusTickAfter(screenOpened + c.steps.back().at, c.endsOnStatusTick);
  EXPECT_EQ(*screen.ended, expectedEnd);
  EXPECT_EQ(screen.ok, c.ok);
  EXPECT_EQ(calibFRaised, c.requested);
  EXPECT_FALSE(tray->IsOpen(Dialog::kPrompt));
  if (c.restarts) {
    EXPECT_EQ(supervisorCloses, std::vector<VirtualTime>{expectedEnd});
    EXPECT_EQ(supervisorStarts, (std::vector<VirtualTime>{trayStart, expectedEnd + 1000}));
    EXPECT_EQ(Block().CalibF(), 0);
    EXPECT_EQ(Block().ReadWord(shared::offset::kCalRows), 0);
  } else {
    EXPECT_TRUE(supervisorCloses.empty());
    EXPECT_EQ(supervisorStarts, std::vector<VirtualTime>{trayStart});
  }
  const auto boxes = MessageBoxes();
  if (c.message) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].detail, "Sorvel");
    EXPECT_EQ(boxes[0].time, expectedEnd) << "the screen closes when the box is dismissed";
  } else {
    EXPECT_TRUE(boxes.empty());
  }
  // The tray menu is free again.
  tray->ClickIcon(platform::kTrayRightButtonUp);
  const size_t menus = tray->Menus().size();
  kernel.RunFor(1);
  EXPECT_EQ(tray->Menus().size(), menus + 1);
}

INSTANTIATE_TEST_SUITE_P(
    States, ScreenRules,
    ::testing::ValuesIn(std::vector<ScreenCase>{
        {.name = "prompt cancelled: OK, the driver never asked",
         .prompt = false,
         .endsAt = 600,
         .ok = true,
         .requested = false},
        {.name = "Esc while prompting closes the prompt: OK",
         .steps = {Esc(300)},
         .endsAt = 300,
         .ok = true,
         .requested = false},
        {.name = "code 5 while prompting: OK", .steps = {Code(300, 5)}, .endsAt = 1300, .ok = true, .requested = false},
        {.name = "Esc before the first target is ignored, after it aborts",
         .prompt = true,
         .steps = {Esc(1'000), Target(2'000, 512, 100), Esc(3'000)},
         .endsAt = 3'000,
         .restarts = true},
        {.name = "a click after the first target aborts",
         .prompt = true,
         .steps = {Target(1'000, 100, 80), Click(1'500)},
         .endsAt = 1'500,
         .restarts = true},
        {.name = "Esc after the 20 s time-out aborts",
         .prompt = true,
         .steps = {Esc(20'500), Esc(20'700)},
         .endsAt = 20'700,
         .restarts = true},
        {.name = "the driver stops before the first target: Cancel, no restart",
         .prompt = true,
         .steps = {DriverStops(1'500)},
         .endsOnStatusTick = 1},
        {.name = "the driver stops after an ignored Esc: the second close ends it",
         .prompt = true,
         .steps = {Esc(1'000), DriverStops(1'500)},
         .endsOnStatusTick = 2},
        {.name = "the driver stops while running",
         .prompt = true,
         .steps = {Target(1'000, 100, 80), DriverStops(1'500)},
         .endsOnStatusTick = 1},
        // The status tick clears the flag of the ignored Esc once its close
        // has returned, before the screen's end is looked at.
        {.name = "the driver stops after an ignored Esc and a target: Cancel, no restart",
         .prompt = true,
         .steps = {Esc(1'000), Target(2'000, 100, 80), DriverStops(2'500)},
         .endsOnStatusTick = 1},
        {.name = "a new driver starts while running: Cancel, no restart",
         .prompt = true,
         .steps = {Target(1'000, 100, 80), NextDriverStarts(1'500)},
         .endsOnStatusTick = 1},
        {.name = "a new driver loads its calibration before the first target",
         .prompt = true,
         .steps = {NextDriverStarts(1'500, 4)},
         .endsOnStatusTick = 1},
        {.name = "code 1",
         .prompt = true,
         .steps = {Target(1'000, 100, 80), Code(2'000, 1)},
         .endsAt = 2'000,
         .message = "Calibration data error, please remove any possible light in front and do calibration again."},
        {.name = "code 2 before the first target",
         .prompt = true,
         .steps = {Code(2'000, 2)},
         .endsAt = 2'000,
         .message = "Sorry, calibration has not been successful due to light interference.\nPlease remove possible "
                    "light sources or reposition the receiver and do calibration again"},
        {.name = "code 3",
         .prompt = true,
         .steps = {Target(1'000, 100, 80), Code(2'000, 3)},
         .endsAt = 2'000,
         .message = "Illegal calibration parameter. Please check data in refN.txt!"},
        {.name = "code 1 after an ignored Esc restarts",
         .prompt = true,
         .steps = {Esc(1'000), Target(2'000, 100, 80), Code(3'000, 1)},
         .endsAt = 3'000,
         .restarts = true,
         .message = "Calibration data error, please remove any possible light in front and do calibration again."},
        {.name = "code 5 ends one second later with OK",
         .prompt = true,
         .steps = {Target(1'000, 100, 80), Code(2'000, 5)},
         .endsAt = 3'000,
         .ok = true},
        {.name = "code 6 ends at once with OK", .prompt = true, .steps = {Code(2'000, 6)}, .endsAt = 2'000, .ok = true},
        {.name = "codes 4, 7 and unknown ones change nothing; the time-out then lets Esc through",
         .prompt = true,
         .steps = {Code(1'000, 4), Code(1'100, 7), Code(1'200, 0), Code(1'300, 8), Code(1'400, 0xFFFFFFFF), Esc(1'500),
                   Esc(20'600)},
         .endsAt = 20'600,
         .restarts = true},
    }),
    [](const auto& info) { return NameOf(info.param.name); });

TEST_F(ScreenSim, TheRequestCarriesTheChosenGridAndTheMarginFromRefN) {
  const struct {
    bool twelvePoints;
    std::optional<std::string> refN;
    bool refNWritable;
    int32_t columns, sideSpace;
  } cases[] = {
      {false, std::nullopt, true, 3, 5},
      {true, "4 7 1.33", true, 4, 7},
      // A standard user cannot open it for update; it is read all the same.
      {true, "4 6 1.33", false, 4, 6},
  };
  InstallStandInSupervisor();
  StartTray();
  SetPreMode(9);
  RunTo(1'001);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns * 10 + c.sideSpace);
    if (c.refN) {
      machine.files().AddFile(kRefNPath, *c.refN);
      machine.files().SetWritable(kRefNPath, c.refNWritable);
    } else {
      machine.files().RemoveFile(kRefNPath);
    }
    tray->AnswerNext(Dialog::kPrompt, {.ok = true});
    OpenCalibrationScreen(c.twelvePoints);
    kernel.RunFor(700);
    EXPECT_EQ(Block().CalibF(), 1);
    EXPECT_EQ(Block().RefNx(), c.columns);
    EXPECT_EQ(Block().RefNy(), 3);
    EXPECT_EQ(Block().ReadWord(shared::offset::kCalRows), 3);
    EXPECT_EQ(Block().SideSpace(), c.sideSpace);
    Do(Code(kernel.Now() - tray->Screens().back().opened, 6));
    kernel.RunFor(1);
    ASSERT_FALSE(tray->ScreenOpen());
  }
}

TEST_F(ScreenSim, TheNewestTargetBlinksAndTheEndMarkerTurnsAllBlack) {
  OpenScreen();
  Do(Target(1'000, 200, 150));
  Do(Target(2'000, 512, 150));
  Do(Target(2'500, 0, 0));  // lParam 0: code 0, not a target on row 0
  kernel.RunUntil(screenOpened + 2'900);

  // From the second target on: the first black, the second green and black
  // in turn every 100 ms.
  const platform::ImagePlacement first{kBlack, 200, 150};
  std::vector<std::string> secondLooks;
  VirtualTime last = 0;
  for (const auto& shown : tray->Scenes()) {
    if (shown.at <= screenOpened + 2'000) continue;
    const auto targets = Targets(shown.scene);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], first);
    EXPECT_EQ(targets[1].centreX, 512);
    if (last != 0) {
      EXPECT_EQ(shown.at - last, 100u);
    }
    last = shown.at;
    secondLooks.push_back(targets[1].path);
  }
  ASSERT_GE(secondLooks.size(), 6u);
  for (size_t i = 1; i < secondLooks.size(); ++i) EXPECT_NE(secondLooks[i], secondLooks[i - 1]);

  const auto& scene = tray->Scenes().back().scene;
  EXPECT_EQ(scene.background, 0x00E6E6E6u);
  EXPECT_EQ(scene.images.front(), (platform::ImagePlacement{"C:\\suite\\skin\\text.png", 512, 384}));
  EXPECT_EQ(scene.images.back(), (platform::ImagePlacement{"C:\\suite\\skin\\red.png", 512, 384}));

  Do(Code(3'000, 5));
  kernel.RunUntil(screenOpened + 3'500);
  for (const auto& target : Targets(tray->Scenes().back().scene)) EXPECT_EQ(target.path, kBlack);
  EXPECT_TRUE(tray->ScreenOpen()) << "for one second";
}

// GetModuleFileNameA names the folder 白板 in Big5 bytes on a Traditional
// Chinese system; GDI+ opens the skins by their wide names.
TEST_F(TraySim, SkinsLoadFromAFolderWithAChineseNameOnABig5System) {
  const std::string ansiFolder = "C:\\\xa5\xd5\xaaO\\";
  const std::string wideFolder = "C:\\白板\\";
  for (const char* skin : {"green", "black", "text", "red"}) {
    machine.files().AddFile(wideFolder + "skin\\" + skin + ".png", "\x89PNG");
  }
  InstallStandInSupervisor(ansiFolder + "Zelvo.exe");
  StartTray(ansiFolder + "Velmora.exe", wideFolder + "Velmora.exe");
  SetPreMode(9);
  RunTo(1'001);
  tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 100});
  OpenCalibrationScreen();
  RunTo(Since() + 500);
  machine.SendMessage(machine.FindWindow(shared::names::kCalibrationWindowTitle), shared::kCalibrationReportMessage,
                      200, 150);
  RunTo(Since() + 250);

  const auto& images = tray->Scenes().back().scene.images;
  ASSERT_EQ(images.size(), 3u) << "the instruction, the target and the centre mark";
  EXPECT_EQ(images[0].path, wideFolder + "skin\\text.png");
  EXPECT_TRUE(images[1].path == wideFolder + "skin\\green.png" || images[1].path == wideFolder + "skin\\black.png")
      << images[1].path;
  EXPECT_EQ(images[2].path, wideFolder + "skin\\red.png");
}

TEST_F(ScreenSim, WithoutSkinsTheScreenIsPlainAndStillWorks) {
  for (const char* skin : kSkins) machine.files().RemoveFile(skin);
  OpenScreen();
  Do(Target(1'000, 200, 150));
  kernel.RunUntil(screenOpened + 1'200);
  EXPECT_TRUE(tray->Scenes().back().scene.images.empty());
  Do(Code(1'500, 5));
  kernel.RunUntil(screenOpened + 2'600);
  EXPECT_EQ(tray->Screens().back().ok, true);
}

// A driver gone wrong: coordinates far off the screen and more targets than
// the list holds. The first 100 are shown where they say, the rest ignored.
TEST_F(ScreenSim, HostileReportsNeverWritePastThePointList) {
  OpenScreen();
  Do(Target(1'000, 0xFFFFFFFF, 0x7FFFFFFF));
  for (int i = 1; i < 150; ++i) Do(Target(1'000 + i, 10 + i, 20 + i));
  Do(Code(1'200, 5));
  kernel.RunUntil(screenOpened + 1'300);

  const auto targets = Targets(tray->Scenes().back().scene);
  ASSERT_EQ(targets.size(), kMaxCalibrationPoints);
  EXPECT_EQ(targets.front().centreX, -1);
  EXPECT_EQ(targets.front().centreY, 0x7FFFFFFF);
  EXPECT_EQ(targets.back().centreX, 10 + 99);
  const auto log = TrayLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "SCWCAL: target 110,120 ignored, the list holds 100 points"), log.end());
  kernel.RunUntil(screenOpened + 2'300);
  EXPECT_EQ(tray->Screens().back().ended, screenOpened + 2'200);
  EXPECT_EQ(tray->Screens().back().ok, true);
}

}  // namespace
}  // namespace wb::tray::testing
