// Velmora's start-up and the tray icon: the block it prepares, the
// supervisor it launches, a second copy, the pictures for the driver status
// with their times, and the menu a click opens.
#include <gtest/gtest.h>

#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

using Op = SimTray::IconChange::Op;
using IconChange = SimTray::IconChange;

// HW.txt as the tray reads it: 29 entries; entries 22, 23, 25 and 26 reach the block.
constexpr const char* kHwText =
    "R_Start 200\nH 1239\nR_Mode 22\nBuffThr 88\nR 0\nbwuse 0\nmaxW 16\nPreSet 0\nV 0\nSide 0\nCalAlg 0\n"
    "dL 0\ndR 0\ndT 0\ndB 0\nmaxOn 0\nBeepOn 1.0\nDotOn 1\nspX 0.5\nspY 0.5\nmoveThr 3\nHwEntry22 41\n"
    "VInfo 17\nBar 1\nHoldRightClickMode 1\nSignKMode 2\nspare1 0\nspare2 0\nspare3 0\n";

// Each start-up case says whether HW.txt lies beside the program and whether a stand-alone driver
// made the block first, then gives the four words the test expects at the HW offsets; with a
// 0xFF-filled block, -1 is how an untouched 32-bit word reads.
struct StartCase {
  const char* name;
  bool hwPresent;
  bool blockLeftByDriver;  // a stand-alone driver created the block first and filled it with 0xFF
  int32_t hwEntry22, vInfo, holdRightClick, signK;
};
// Lets gtest print a case by its description instead of dumping its bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class TrayStartUp : public TraySim, public ::testing::WithParamInterface<StartCase> {};

TEST_P(TrayStartUp, PreparesTheBlockAndLaunchesTheSupervisor) {
  const StartCase& c = GetParam();
  if (c.hwPresent) {
    machine.files().AddFile(kHwPath, kHwText);
  } else {
    machine.files().RemoveFile(kHwPath);
  }
  // Declared outside the branch so the stand-alone process, and with it the block it created,
  // lives for the whole test.
  SimOs standAlone(machine, "ZelvoHID", "C:\\suite\\ZelvoHID.exe");
  if (c.blockLeftByDriver) {
    standAlone.Start([](platform::Os& os) {
      const auto memory = os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection);
      std::fill(memory.begin(), memory.end(), std::byte{0xFF});
      for (;;) os.clock.Sleep(60'000);
    });
    // One millisecond lets the stand-alone process run, so its block exists before Velmora starts.
    kernel.RunFor(1);
  }
  InstallStandInSupervisor();
  StartTray();
  kernel.RunFor(10);

  for (const shared::InitialWord& word : shared::kTrayInitialWords) {
    EXPECT_EQ(Block().ReadWord(word.offset), word.value) << "offset 0x" << std::hex << word.offset;
  }
  EXPECT_EQ(Block().ReadByte(shared::kTrayInitialByteOffset), 0);
  EXPECT_EQ(Block().ReadWord(shared::offset::kHwEntry22), c.hwEntry22);
  EXPECT_EQ(Block().ReadWord(shared::offset::kVInfo), c.vInfo);
  EXPECT_EQ(Block().ReadWord(shared::offset::kHoldRightClickMode), c.holdRightClick);
  EXPECT_EQ(Block().ReadWord(shared::offset::kSignKMode), c.signK);
  // refN's word keeps whatever it held: -1 from the 0xFF fill, or 0 in a new block.
  EXPECT_EQ(Block().ReadWord(shared::offset::kRefNx), c.blockLeftByDriver ? -1 : 0) << "not Velmora's to write";
  EXPECT_EQ(Block().DriverLiveness(), 0);
  // The supervisor is launched exactly once, at the moment Velmora starts.
  EXPECT_EQ(supervisorStarts, std::vector<VirtualTime>{trayStart});
  // The icon is added once, with the no-driver picture, and nothing else changes in the first 10
  // ms.
  EXPECT_EQ(tray->IconChanges(), (std::vector<IconChange>{{trayStart, Op::kAdd, icon::kNoDriver}}));
  EXPECT_TRUE(TrayLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Blocks, TrayStartUp,
                         ::testing::ValuesIn({
                             StartCase{"new block, HW.txt beside the program", true, false, 41, 17, 1, 2},
                             StartCase{"block left by a driver, HW.txt beside the program", true, true, 41, 17, 1, 2},
                             StartCase{"new block, no HW.txt", false, false, 0, 0, 0, 0},
                             StartCase{"block left by a driver, no HW.txt", false, true, -1, 0, -1, -1},
                         }),
                         [](const auto& info) { return NameOf(info.param.name); });

// The first copy runs for 500 ms before the second starts, so the second finds it already running.
TEST_F(TraySim, ASecondCopyEndsSilentlyAndTheFirstKeepsWorking) {
  InstallStandInSupervisor();
  StartTray();
  kernel.RunFor(500);

  SimOs second(machine, "Velmora", kTrayPath);
  SimTray secondTray(second);
  std::optional<int> secondExit;
  // `secondExit` is captured by reference; it and `secondTray` are locals that outlive the kernel
  // runs below.
  second.Start([&](platform::Os& os) { secondExit = RunTray(os, secondTray.ports()); });
  kernel.RunFor(10);
  EXPECT_EQ(secondExit, 0);
  EXPECT_TRUE(secondTray.IconChanges().empty());
  EXPECT_EQ(supervisorStarts, std::vector<VirtualTime>{trayStart});

  // The first copy's status timer ticks at 1 s, sees 9 and shows the ready picture, so it still
  // works; no message box came from the second copy.
  SetPreMode(9);
  RunTo(1'001);
  EXPECT_EQ(tray->Icon(), icon::kReady);
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(TraySim, WithoutTheSupervisorProgramTheTrayEnds) {
  // With no program at the supervisor's path, the icon is added and removed at the same instant
  // and the exit code is 0.
  StartTray();  // nothing installed as Zelvo.exe
  kernel.RunFor(10);
  EXPECT_TRUE(TrayEnded());
  EXPECT_EQ(trayExitCode, 0);
  EXPECT_EQ(tray->IconChanges(),
            (std::vector<IconChange>{{trayStart, Op::kAdd, icon::kNoDriver}, {trayStart, Op::kRemove, 0}}));
}

// The supervisor ended by itself: Exit finds no window "ZelvoMarlet" to
// close and still waits one second, after the icon has gone.
TEST_F(TraySim, ExitWhileNoSupervisorWindowExistsStillWaitsOneSecond) {
  // This supervisor records its start and exits at once without opening a window.
  machine.InstallProgram(kSupervisorPath, [this](platform::Os& os) {
    supervisorStarts.push_back(kernel.Now());
    os.processExit.Exit(0);
  });
  StartTray();
  kernel.RunFor(500);
  ASSERT_EQ(supervisorStarts, std::vector<VirtualTime>{trayStart});
  ASSERT_EQ(machine.FindWindow(shared::names::kSupervisorWindowTitle), platform::kNoWindow);

  const VirtualTime exitAt = kernel.Now() + 300;  // the menu answers 300 ms after the click
  ChooseFromMenu(command::kExit);
  ASSERT_TRUE(RunUntil([this] { return TrayEnded(); }, 5'000));
  EXPECT_EQ(kernel.Now(), exitAt + 1'000);
  EXPECT_EQ(trayExitCode, 0);
  // The icon is removed at the moment of the menu answer, before the one-second wait.
  EXPECT_EQ(tray->IconChanges().back(), (IconChange{exitAt, Op::kRemove, 0}));
}

// The driver's status as it changes (times since Velmora started); the
// status timer looks every second, the animation every 300 ms after it.
TEST_F(TraySim, TheIconFollowsTheDriverStatus) {
  InstallStandInSupervisor();
  StartTray();
  // Each value is written at its time; the status timer sees it at the next whole second, e.g. 2
  // written at 1.5 s is seen at 2 s and 9 written at 3.85 s is seen at 4 s.
  const std::vector<std::pair<VirtualTime, int32_t>> status{{1'500, 2}, {3'850, 9}, {5'500, 0},
                                                            {7'500, 4}, {8'700, 0}, {11'500, -1}};
  for (const auto& [at, preMode] : status) {
    RunTo(at);
    SetPreMode(preMode);
  }
  RunTo(14'000);

  // Frames of status 2 or 4 cycle 149, 146, 148 every 300 ms; 9 shows 136 at once, and -1, seen at
  // 12 s, brings back 137, the start-up picture. With 0 written at 8.7 s, no frame follows the one
  // at 8.6 s.
  std::vector<IconChange> expected{{0, Op::kAdd, 137},
                                   // 2 seen at 2 s: the first frame 300 ms later is 149
                                   {2'300, Op::kChange, 149},
                                   {2'600, Op::kChange, 146},
                                   {2'900, Op::kChange, 148},
                                   {3'200, Op::kChange, 149},
                                   {3'500, Op::kChange, 146},
                                   {3'800, Op::kChange, 148},
                                   // 9 at once; 9 -> 0 keeps the picture
                                   {4'000, Op::kChange, 136},
                                   // 4 animates; 4 -> 0 stops on the picture shown
                                   {8'300, Op::kChange, 149},
                                   {8'600, Op::kChange, 146},
                                   {12'000, Op::kChange, 137}};
  // The expected times are relative to Velmora's start, so they are shifted onto the kernel's
  // clock.
  for (IconChange& change : expected) change.at += trayStart;
  EXPECT_EQ(tray->IconChanges(), expected);
  // Nor did the first status tick take the screen for a new one.
  EXPECT_EQ(supervisorStarts, std::vector<VirtualTime>{trayStart});
  EXPECT_TRUE(supervisorCloses.empty());
}

TEST_F(TraySim, ANewTaskbarGetsTheIconWithItsCurrentPicture) {
  InstallStandInSupervisor();
  StartTray();
  SetPreMode(9);
  RunTo(1'500);
  // The taskbar restarts after the 1 s tick has shown ready, so the icon is added again with that
  // picture rather than the start-up one.
  tray->RestartExplorer();
  kernel.RunFor(1);
  EXPECT_EQ(tray->IconChanges().back().op, Op::kAdd);
  EXPECT_EQ(tray->Icon(), icon::kReady);
}

// ---- menu -------------------------------------------------------------------

std::vector<uint32_t> Commands(const std::vector<platform::MenuItem>& items) {
  // Collects the command ids of the items, in menu order.
  std::vector<uint32_t> commands;
  for (const auto& item : items) commands.push_back(item.commandId);
  return commands;
}

TEST_F(TraySim, TheMenuOffersCalibrateOnlyWhileTheDriverTracks) {
  InstallStandInSupervisor();
  StartTray();
  const struct {
    int32_t preMode;
    std::vector<uint32_t> commands;
  } cases[] = {
      {4, {command::kSettings, command::kAbout, command::kExit}},
      {-1, {command::kSettings, command::kAbout, command::kExit}},
      {9, {command::kCalibrate, command::kSettings, command::kAbout, command::kExit}},
  };
  // Each click comes within the first few milliseconds, before any status tick, so the menu
  // follows the block's value at the moment of the click. Tracking (9) is the last case, so the
  // menu left last is the full one checked below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preMode);
    SetPreMode(c.preMode);
    tray->ClickIcon(platform::kTrayRightButtonUp);
    kernel.RunFor(1);
    ASSERT_FALSE(tray->Menus().empty());
    EXPECT_EQ(Commands(tray->Menus().back().items), c.commands);
  }
  // Each item of the full menu: its string and its icon.
  const struct {
    uint32_t stringId;
    const char* text;
    uint32_t iconId;
  } looks[] = {
      {104, "定位(&O)...", 131},
      {111, "設置(&S)...", 153},
      {102, "關於(&A)...", 129},
      {103, "退出(&E)", 130},
  };
  // The menu shown last, in the full four-item case.
  const auto& items = tray->Menus().back().items;
  ASSERT_EQ(items.size(), std::size(looks));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(looks[i].text);
    EXPECT_EQ(items[i].text.stringId, looks[i].stringId);
    EXPECT_EQ(items[i].text.utf8, looks[i].text);
    EXPECT_EQ(items[i].iconId, looks[i].iconId);
  }
}

TEST_F(TraySim, OnlyAButtonReleaseOpensTheMenu) {
  InstallStandInSupervisor();
  StartTray();
  const struct {
    uint32_t mouseMessage;
    bool opens;
  } cases[] = {
      {platform::kTrayLeftButtonUp, true},     {platform::kTrayRightButtonUp, true},
      {platform::kTrayLeftButtonDown, false},  {platform::kTrayRightButtonDown, false},
      {platform::kTrayLeftDoubleClick, false}, {platform::kTrayRightDoubleClick, false},
      {platform::kTrayMouseMove, false},       {0x0207 /* WM_MBUTTONDOWN */, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mouseMessage);
    // The count before the click; a new menu shows as growth.
    const size_t before = tray->Menus().size();
    tray->ClickIcon(c.mouseMessage);
    kernel.RunFor(1);
    EXPECT_EQ(tray->Menus().size() > before, c.opens);
  }
}

TEST_F(TraySim, ClicksAreIgnoredWhileADialogIsOpen) {
  InstallStandInSupervisor();
  StartTray();
  // Set first so that Calibrate is offered and its grid-choice dialog can open.
  SetPreMode(9);
  const struct {
    uint32_t commandId;
    Dialog dialog;
    SimTray::Answer close;
  } cases[] = {
      {command::kAbout, Dialog::kAbout, {}},
      {command::kSettings, Dialog::kSettings, {.ok = false}},
      {command::kCalibrate, Dialog::kGridChoice, {.ok = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandId);
    ChooseFromMenu(c.commandId);
    // 400 ms covers the menu's 300 ms answer, so the dialog is open when the icon is clicked.
    kernel.RunFor(400);
    ASSERT_TRUE(tray->IsOpen(c.dialog));
    const size_t menus = tray->Menus().size();
    tray->ClickIcon(platform::kTrayLeftButtonUp);
    tray->ClickIcon(platform::kTrayRightButtonUp);
    kernel.RunFor(100);
    EXPECT_EQ(tray->Menus().size(), menus) << "no menu while the dialog is open";

    // The About case closes with the default answer; the other two close by cancelling.
    tray->AnswerOpenDialog(c.dialog, c.close);
    kernel.RunFor(1);
    tray->ClickIcon(platform::kTrayLeftButtonUp);
    kernel.RunFor(1);
    // Exactly one new menu, from the single left release after the dialog closed.
    EXPECT_EQ(tray->Menus().size(), menus + 1) << "the menu again once it closed";
  }
}

}  // namespace
}  // namespace wb::tray::testing
