// The Settings dialog's autorun option against the Run key: what it opens
// with, what OK writes, the failures and their messages, and what the next
// opening shows.
#include <gtest/gtest.h>

#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

using platform::RunValueWrite;

constexpr const char* kOtherCase = "c:\\SUITE\\velmora.exe";

class SettingsSim : public TraySim {
 protected:
  void SetUp() override {
    InstallStandInSupervisor();
    StartTray();
  }
  // Settings from the menu; the person clicks the checkbox `clicks` times and answers.
  const SimTray::DialogRecord& OpenSettings(SimTray::Answer answer) {
    tray->AnswerNext(Dialog::kSettings, answer);
    ChooseFromMenu(command::kSettings);
    kernel.RunFor(1'000);
    EXPECT_FALSE(tray->IsOpen(Dialog::kSettings));
    return tray->Dialogs().back();
  }
};

struct SettingsCase {
  const char* name;
  std::optional<std::string> runValue;  // "Sorvel" before; kTrayPath names this program
  bool readable = true;
  bool writable = true;
  bool writeFails = false;
  SimTray::Answer answer{};
  bool openedTicked = false;
  std::optional<std::string> valueAfter{};
  const char* message = nullptr;  // after OK, captioned with the program's title
  bool nextTicked = false;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SettingsRows : public SettingsSim, public ::testing::WithParamInterface<SettingsCase> {
 protected:
  void SetUp() override {
    const SettingsCase& c = GetParam();
    SettingsSim::SetUp();
    tray->runValue = c.runValue;
    tray->runKeyReadable = c.readable;
    tray->runKeyWritable = c.writable;
    tray->runValueWriteFails = c.writeFails;
  }
};

TEST_P(SettingsRows, TheCheckboxFollowsTheRunValueAndOkStoresIt) {
  const SettingsCase& c = GetParam();
  EXPECT_EQ(OpenSettings(c.answer).checked, c.openedTicked);
  EXPECT_EQ(tray->runValue, c.valueAfter);
  const auto boxes = MessageBoxes();
  if (c.message) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].detail, "Velmora");
  } else {
    EXPECT_TRUE(boxes.empty());
  }
  tray->runKeyReadable = true;
  EXPECT_EQ(OpenSettings({.ok = false}).checked, c.nextTicked);
}

INSTANTIATE_TEST_SUITE_P(
    RunKey, SettingsRows,
    ::testing::ValuesIn(std::vector<SettingsCase>{
        {"exact path: ticked", kTrayPath, true, true, false, {}, true, kTrayPath, nullptr, true},
        {"other letter case: unticked; OK stores the empty text",
         kOtherCase,
         true,
         true,
         false,
         {},
         false,
         "",
         nullptr,
         false},
        {"missing: unticked; ticking it stores the path",
         std::nullopt,
         true,
         true,
         false,
         {.checkboxClicks = 1},
         false,
         kTrayPath,
         nullptr,
         true},
        {"key unreadable: unticked", kTrayPath, false, true, false, {.ok = false}, false, kTrayPath, nullptr, true},
        {"switching off leaves the value, empty",
         kTrayPath,
         true,
         true,
         false,
         {.checkboxClicks = 1},
         true,
         "",
         nullptr,
         false},
        {"two clicks: no change", kTrayPath, true, true, false, {.checkboxClicks = 2}, true, kTrayPath, nullptr, true},
        {"Cancel writes nothing and forgets the click",
         kTrayPath,
         true,
         true,
         false,
         {.ok = false, .checkboxClicks = 1},
         true,
         kTrayPath,
         nullptr,
         true},
        // A standard user cannot open HKLM for writing: the box says so and
        // the next opening shows what the registry holds.
        {"key not writable, switching on",
         std::nullopt,
         true,
         false,
         false,
         {.checkboxClicks = 1},
         false,
         std::nullopt,
         "系统参数错误,不能随系统启动",
         false},
        {"key not writable, switching off",
         kTrayPath,
         true,
         false,
         false,
         {.checkboxClicks = 1},
         true,
         kTrayPath,
         "设置失败，不能随系统启动",
         true},
        // The key opened but the value was refused: the box says so and the
        // next opening shows the confirmed choice.
        {"value write fails, switching on",
         std::nullopt,
         true,
         true,
         true,
         {.checkboxClicks = 1},
         false,
         std::nullopt,
         "系统参数错误,不能随系统启动",
         true},
        {"value write fails, switching off",
         kTrayPath,
         true,
         true,
         true,
         {.checkboxClicks = 1},
         true,
         kTrayPath,
         "设置失败，不能随系统启动",
         false},
    }),
    [](const auto& info) { return NameOf(info.param.name); });

TEST_F(SettingsSim, OnceConfirmedTheDialogShowsTheChoiceNotTheRegistry) {
  tray->runValue = kTrayPath;
  OpenSettings({});
  tray->runValue = "C:\\elsewhere\\Velmora.exe";  // changed by hand
  const size_t logged = TrayLog().size();
  EXPECT_TRUE(OpenSettings({.ok = false}).checked);
  const auto log = TrayLog();
  EXPECT_EQ(std::vector<std::string>(log.begin() + logged, log.end()), std::vector<std::string>{"Check:1"})
      << "the registry is not read again";
}

TEST_F(SettingsSim, EachStepIsLogged) {
  tray->runValue = kOtherCase;
  OpenSettings({.checkboxClicks = 2});
  EXPECT_EQ(TrayLog(), (std::vector<std::string>{kTrayPath, kOtherCase, "Check:0", "Check:1", "Check:0", "Check:0"}));
}

}  // namespace
}  // namespace wb::tray::testing
