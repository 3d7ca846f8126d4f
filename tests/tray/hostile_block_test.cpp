// Another process writes `preMode`, the only field Velmora reads, with values
// no driver writes: the icon, the menu and the calibration screen react as
// they do to an unused status, and nothing else happens.
#include <gtest/gtest.h>

#include <climits>

#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

using Op = SimTray::IconChange::Op;

struct HostileStatus {
  const char* name;
  int32_t preMode;
  uint32_t picture;  // after a second of the value, starting from ready
  bool offersCalibrate;
  bool closesTheScreen;
};
void PrintTo(const HostileStatus& c, std::ostream* out) { *out << c.name; }

class TrayHostileStatus : public TraySim, public ::testing::WithParamInterface<HostileStatus> {
 protected:
  bool MenuOffersCalibrate() {
    tray->ClickIcon(platform::kTrayRightButtonUp);
    kernel.RunFor(1);
    if (tray->Menus().empty()) return false;
    const auto& items = tray->Menus().back().items;
    return std::any_of(items.begin(), items.end(),
                       [](const platform::MenuItem& item) { return item.commandId == command::kCalibrate; });
  }
};

TEST_P(TrayHostileStatus, ReactsAsToAnUnusedStatus) {
  const HostileStatus& c = GetParam();
  InstallStandInSupervisor();
  StartTray();
  SetPreMode(9);
  RunTo(1'001);
  ASSERT_EQ(tray->Icon(), icon::kReady);

  // Between two status ticks, then through three ticks and ten animation frames.
  const size_t changesBefore = tray->IconChanges().size();
  RunTo(1'500);
  SetPreMode(c.preMode);
  RunTo(4'600);
  EXPECT_EQ(tray->Icon(), c.picture);
  // A value outside the busy range never starts the animation: at most the
  // one change the tick at 2 s makes, and only to a new picture.
  std::vector<SimTray::IconChange> expected;
  if (c.picture != icon::kReady) expected.push_back({trayStart + 2'000, Op::kChange, c.picture});
  EXPECT_EQ(std::vector<SimTray::IconChange>(tray->IconChanges().begin() + changesBefore, tray->IconChanges().end()),
            expected);
  EXPECT_EQ(MenuOffersCalibrate(), c.offersCalibrate);

  // The same value while the calibration screen waits for the driver.
  SetPreMode(9);
  RunTo(6'001);
  tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 100});
  OpenCalibrationScreen();
  RunTo(Since() + 300);
  SetPreMode(c.preMode);
  RunTo(Since() + 1'500);
  EXPECT_EQ(tray->ScreenOpen(), !c.closesTheScreen);

  // The same value between the menu's Calibrate and the grid choice's OK:
  // only a tracking driver gets a request.
  if (tray->ScreenOpen()) {
    machine.SendMessage(machine.FindWindow(shared::names::kCalibrationWindowTitle), shared::kCalibrationReportMessage,
                        shared::kCalEndWithoutMessage, 0);
  }
  SetPreMode(9);
  RunTo(Since() + 1'500);
  Block().SetCalibF(0);
  tray->AnswerNext(Dialog::kGridChoice, {.ok = true, .afterMs = 500});
  tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 100});
  ChooseFromMenu(command::kCalibrate);
  RunTo(Since() + 200);
  SetPreMode(c.preMode);
  RunTo(Since() + 1'000);
  EXPECT_EQ(Block().CalibF(), c.offersCalibrate ? 1 : 0);

  EXPECT_TRUE(supervisorCloses.empty()) << "the supervisor is left alone";
  EXPECT_FALSE(TrayEnded());
  EXPECT_TRUE(TrayLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Values, TrayHostileStatus,
                         ::testing::ValuesIn({
                             HostileStatus{"INT32_MIN", INT32_MIN, icon::kReady, false, false},
                             HostileStatus{"minus_two", -2, icon::kReady, false, false},
                             HostileStatus{"zero", 0, icon::kReady, false, false},
                             HostileStatus{"six", 6, icon::kReady, false, false},
                             HostileStatus{"eight", 8, icon::kReady, false, false},
                             HostileStatus{"ten", 10, icon::kReady, false, false},
                             HostileStatus{"INT32_MAX", INT32_MAX, icon::kReady, false, false},
                             // The two values with a meaning, for comparison.
                             HostileStatus{"stopped", -1, icon::kNoDriver, false, true},
                             HostileStatus{"running", 9, icon::kReady, true, false},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::tray::testing
