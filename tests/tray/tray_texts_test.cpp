// Every text Velmora shows in the simulation, written out here letter for
// letter: the menu items, the message boxes, its debug lines, the registry
// value, the skins, and the names it finds the other programs by. Each row
// runs Velmora through a scenario on the simulated PC and looks for its texts
// in what the program really showed.
//
// The user-interface texts are Traditional Chinese wide strings in the
// Windows build's string table; the simulation shows their UTF-8 copies,
// which is what the literals below are (this file is UTF-8), each with its
// string id.
#include <gtest/gtest.h>

#include "tests/support/literal_lines.h"
#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

using wb::testing::Line;
using wb::testing::LinesInOrder;

// The Run key with the value names the program asks for.
class NamedRunKey final : public platform::Registry {
 public:
  explicit NamedRunKey(platform::Registry& key) : key_(key) {}
  std::optional<std::string> ReadRunValue(std::string_view name) override {
    names.emplace_back(name);
    return key_.ReadRunValue(name);
  }
  platform::RunValueWrite WriteRunValue(std::string_view name, std::string_view text) override {
    names.emplace_back(name);
    return key_.WriteRunValue(name, text);
  }
  std::vector<std::string> names;

 private:
  platform::Registry& key_;
};

enum class Scenario {
  kMenu,               // the menu while the driver tracks, then Exit
  kCalibrationErrors,  // a target, then the three error codes, each on a screen of its own;
                       // then a driver that stops while the screen is open
  kSettings,           // the Run value read, ticked, stored
  kAutorunOnFails,     // switching autorun on, and the value cannot be written
  kAutorunOffFails,    // switching it off, the same
};

struct MenuText {
  uint32_t commandId;
  std::string text;
  uint32_t stringId;
  uint32_t iconId;
  bool operator==(const MenuText&) const = default;
};
void PrintTo(const MenuText& item, std::ostream* out) {
  *out << item.commandId << " \"" << item.text << "\" (string " << item.stringId << ", icon " << item.iconId << ")";
}

struct Box {
  std::string text;
  std::optional<uint32_t> stringId;  // the string table's id, where it is a fixed one
  std::string caption;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* out) {
  *out << "\"" << box.text << "\" (string " << box.stringId.value_or(0) << ") / \"" << box.caption << "\"";
}

struct TextRow {
  const char* name;
  Scenario scenario;
  std::vector<MenuText> menu;    // the last menu shown
  std::vector<Box> boxes;        // every message box, in order
  std::vector<Line> debugLines;  // in this order, others may lie between
  const char* runValueName;      // every value read or written; nullptr: none
};
void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class TrayTexts : public TraySim, public ::testing::WithParamInterface<TextRow> {
 protected:
  // A supervisor that opens its closing window, titled as Velmora looks for
  // it, and ends when it is closed.
  void InstallSupervisor() {
    machine.InstallProgram("C:\\suite\\Zelvo.exe", [this](platform::Os& os) {
      supervisorStarts.push_back(kernel.Now());
      os.uiLoop.OpenClosingWindow("ZelvoMarlet");
      os.uiLoop.Run([&os](const platform::UiEvent& event) {
        if (event.kind == platform::UiEvent::Kind::kCloseRequest) os.uiLoop.Quit();
      });
      os.processExit.Exit(0);
    });
  }
  // Velmora with the Run key seen through NamedRunKey.
  void Start() {
    InstallSupervisor();
    trayOs = std::make_unique<SimOs>(machine, "Velmora", kTrayPath);
    tray = std::make_unique<SimTray>(*trayOs);
    runKey = std::make_unique<NamedRunKey>(*tray);
    ports = std::make_unique<platform::TrayPorts>(platform::TrayPorts{*tray, *tray, *tray, *tray, *runKey});
    trayStart = kernel.Now();
    trayOs->Start([this](platform::Os& os) {
      trayExitCode = RunTray(os, *ports);
      os.processExit.Exit(*trayExitCode);
    });
    ObserveSharedBlock();
    kernel.RunFor(1);
    // The block by its name, the supervisor by its file name.
    EXPECT_TRUE(machine.SharedMemoryExists("ScwMapFile"));
    EXPECT_EQ(supervisorStarts.size(), 1u);
  }
  // The driver sends 3034 to the screen, found by its title.
  void Report(uintptr_t wParam, intptr_t lParam) {
    machine.SendMessage(machine.FindWindow("SCWCAL_WINDOW"), 3034, wParam, lParam);
  }
  void OpenSettings(SimTray::Answer answer) {
    tray->AnswerNext(Dialog::kSettings, answer);
    ChooseFromMenu(command::kSettings);
    kernel.RunFor(1'000);
  }

  void Run(Scenario scenario);

  std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const JournalEntry& entry : MessageBoxes()) {
      boxes.push_back({entry.text, static_cast<uint32_t>(entry.a), entry.detail});
    }
    return boxes;
  }
  std::vector<MenuText> LastMenu() {
    std::vector<MenuText> items;
    if (tray->Menus().empty()) return items;
    for (const platform::MenuItem& item : tray->Menus().back().items) {
      items.push_back({item.commandId, std::string(item.text.utf8), item.text.stringId, item.iconId});
    }
    return items;
  }

  std::unique_ptr<NamedRunKey> runKey;
  std::unique_ptr<platform::TrayPorts> ports;
};

void TrayTexts::Run(Scenario scenario) {
  switch (scenario) {
    case Scenario::kMenu: {
      Start();
      SetPreMode(9);
      RunTo(1'001);
      ChooseFromMenu(command::kExit);
      kernel.RunFor(3'000);
      EXPECT_TRUE(TrayEnded());
      // Exit closed the supervisor through its window.
      const std::vector<JournalEntry> closes = MessagesTo("ZelvoMarlet");
      ASSERT_EQ(closes.size(), 1u);
      EXPECT_EQ(closes[0].a, 0x0010);  // WM_CLOSE
      return;
    }
    case Scenario::kCalibrationErrors: {
      Start();
      SetPreMode(9);
      RunTo(1'001);
      for (const uintptr_t code : {1, 2, 3}) {
        tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 500});
        OpenCalibrationScreen();
        EXPECT_EQ(tray->Screens().back().title, "SCWCAL_WINDOW");
        kernel.RunFor(1'000);
        Report(512, 384);
        kernel.RunFor(250);
        // The instruction, the target (green or black as it blinks), the centre mark.
        const platform::CalibrationScene& scene = tray->Scenes().back().scene;
        ASSERT_EQ(scene.images.size(), 3u);
        EXPECT_EQ(scene.images[0].path, "C:\\suite\\skin\\text.png");
        EXPECT_TRUE(scene.images[1].path == "C:\\suite\\skin\\green.png" ||
                    scene.images[1].path == "C:\\suite\\skin\\black.png")
            << scene.images[1].path;
        EXPECT_EQ(scene.images[2].path, "C:\\suite\\skin\\red.png");
        Report(code, 0);
        kernel.RunFor(1'000);
        ASSERT_FALSE(tray->ScreenOpen());
      }
      // A driver that stops: the status timer closes the screen, found by its title.
      tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 500});
      OpenCalibrationScreen();
      SetPreMode(-1);
      kernel.RunFor(1'500);
      EXPECT_FALSE(tray->ScreenOpen());
      const std::vector<JournalEntry> toScreen = MessagesTo("SCWCAL_WINDOW");
      ASSERT_FALSE(toScreen.empty());
      EXPECT_EQ(toScreen.back().a, 0x0010);  // WM_CLOSE
      return;
    }
    case Scenario::kSettings:
      Start();
      tray->runValue = "C:\\elsewhere\\Velmora.exe";
      OpenSettings({.checkboxClicks = 1});
      EXPECT_EQ(tray->runValue, kTrayPath);
      return;
    case Scenario::kAutorunOnFails:
      Start();
      tray->runValueWriteFails = true;
      OpenSettings({.checkboxClicks = 1});
      return;
    case Scenario::kAutorunOffFails:
      Start();
      tray->runValue = kTrayPath;
      tray->runValueWriteFails = true;
      OpenSettings({.checkboxClicks = 1});
      return;
  }
}

TEST_P(TrayTexts, AreShownLetterForLetter) {
  const TextRow& row = GetParam();
  Run(row.scenario);
  EXPECT_EQ(LastMenu(), row.menu);
  std::vector<Box> boxes = Boxes();
  for (size_t i = 0; i < boxes.size() && i < row.boxes.size(); ++i) {
    if (!row.boxes[i].stringId) boxes[i].stringId.reset();
  }
  EXPECT_EQ(boxes, row.boxes);
  EXPECT_TRUE(LinesInOrder(TrayLog(), row.debugLines));
  if (row.runValueName) {
    EXPECT_FALSE(runKey->names.empty());
    for (const std::string& name : runKey->names) EXPECT_EQ(name, row.runValueName);
  } else {
    EXPECT_TRUE(runKey->names.empty());
  }
}

const std::vector<MenuText> kSettingsMenu{
    {32775, "設置(&S)...", 111, 153}, {32772, "關於(&A)...", 102, 129}, {32773, "退出(&E)", 103, 130}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, TrayTexts,
    ::testing::Values(
        TextRow{"menu", Scenario::kMenu,
                {{32771, "定位(&O)...", 104, 131},
                 {32775, "設置(&S)...", 111, 153},
                 {32772, "關於(&A)...", 102, 129},
                 {32773, "退出(&E)", 103, 130}},
                {}, {}, nullptr},
        TextRow{"calibration_errors", Scenario::kCalibrationErrors,
                {{32771, "定位(&O)...", 104, 131},
                 {32775, "設置(&S)...", 111, 153},
                 {32772, "關於(&A)...", 102, 129},
                 {32773, "退出(&E)", 103, 130}},
                {{"Calibration data error, please remove any possible light in front and do calibration again.", 107,
                  "Sorvel"},
                 {"Sorry, calibration has not been successful due to light interference.\nPlease remove possible light "
                  "sources or reposition the receiver and do calibration again", 109, "Sorvel"},
                 {"Illegal calibration parameter. Please check data in refN.txt!", 110, "Sorvel"}},
                {}, nullptr},
        TextRow{"settings", Scenario::kSettings, kSettingsMenu, {},
                {"C:\\suite\\Velmora.exe", "C:\\elsewhere\\Velmora.exe", "Check:0", "Check:1", "Check:1"},
                "Sorvel"},
        // The failed write's box is captioned with the program's title.
        TextRow{"autorun_on_fails", Scenario::kAutorunOnFails, kSettingsMenu,
                {{"系统参数错误,不能随系统启动", std::nullopt, "Velmora"}},
                {"Check:0", "Check:1", "Check:1"}, "Sorvel"},
        TextRow{"autorun_off_fails", Scenario::kAutorunOffFails, kSettingsMenu,
                {{"设置失败，不能随系统启动", std::nullopt, "Velmora"}},
                {"C:\\suite\\Velmora.exe", "C:\\suite\\Velmora.exe", "Check:1", "Check:0", "Check:0"},
                "Sorvel"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace wb::tray::testing
