// ZelvoHID in tracking mode: from board samples to pointer calls in each
// pointer mode, abnormal light, the send timer's keep-alives, and the
// intake's guards against reports that lie about their length.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

using platform::MouseFlags;

// A stroke as the pointer saw it: button events and the pixel positions of moves.
struct PointerTrace {
  // Any event other than an exact absolute move lands here in arrival order; flags the switch does
  // not know are recorded as "?" so that an unexpected event still fails the comparison with a
  // case's buttons.
  std::vector<std::string> buttons;
  std::vector<std::pair<double, double>> moves;
};

// Absolute moves arrive on a 0..65535 scale and are mapped onto the 1024 x 768 screen. For
// example, b = 32767.5 gives 512 px and c = 65535 gives 768 px.
PointerTrace Trace(const std::vector<JournalEntry>& events) {
  PointerTrace trace;
  for (const JournalEntry& event : events) {
    switch (event.a) {
      // Only the exact pair of flags matches here, so a move carrying any further flag goes to the
      // default and shows up as "?".
      case platform::kMouseMove | platform::kMouseAbsolute:
        trace.moves.push_back({event.b * 1024.0 / 65535.0, event.c * 768.0 / 65535.0});
        break;
      case platform::kMouseLeftDown: trace.buttons.push_back("left down"); break;
      case platform::kMouseLeftUp: trace.buttons.push_back("left up"); break;
      case platform::kMouseRightDown: trace.buttons.push_back("right down"); break;
      case platform::kMouseRightUp: trace.buttons.push_back("right up"); break;
      default: trace.buttons.push_back("?"); break;
    }
  }
  return trace;
}

// Each case writes its hw options to HW.txt before the driver starts and appends its pen strokes
// after a 100 ms wait. It expects exactly these button events, a first move within 6 px, and the
// log line when one is given.
struct ModeCase {
  const char* name;
  HwOptions hw;
  std::function<void(receiver::PenScript&)> pen;
  std::vector<std::string> buttons;
  std::pair<double, double> firstMove;
  const char* logLine;  // nullptr: none expected
};
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class HidPointerMode : public HidSim, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(HidPointerMode, BoardSamplesBecomePointerCalls) {
  const ModeCase& c = GetParam();
  // HW.txt has to be written before StartDriver so that the driver reads this case's options
  // rather than the defaults.
  machine.files().AddFile(kHwPath, HwText(c.hw));
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  // Pre mode 9 is the state the other tests wait for before tracking; pen scripts set earlier
  // would play before the driver listens.
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  receiver::PenScript script;
  script.Wait(100);
  c.pen(script);
  board->SetScript(script.Build());
  kernel.RunFor(2'000);

  const PointerTrace trace = Trace(MouseEvents());
  EXPECT_EQ(trace.buttons, c.buttons);
  // This assertion stops the test before front() runs on an empty vector.
  ASSERT_FALSE(trace.moves.empty());
  // The first move is the mean of the stroke's first two samples.
  EXPECT_NEAR(trace.moves.front().first, c.firstMove.first, 6.0);
  EXPECT_NEAR(trace.moves.front().second, c.firstMove.second, 6.0);
  if (c.logLine) {
    EXPECT_TRUE(Logged(c.logLine));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HidPointerMode,
    ::testing::Values(ModeCase{"A_pen_is_the_left_button",
                               HwOptions{},
                               [](receiver::PenScript& s) { s.Press(300, 300).MoveTo(420, 360, 300).Lift(); },
                               {"left down", "left up"},
                               {300, 300},
                               nullptr},
                      ModeCase{"B_hold_for_a_right_click",
                               HwOptions{.holdRightClickMode = 1},
                               [](receiver::PenScript& s) { s.Press(500, 250).Hold(600).Lift(); },
                               {"right down", "right up"},
                               {500, 250},
                               nullptr},
                      ModeCase{"B_moving_drags_from_the_press",
                               HwOptions{.holdRightClickMode = 1},
                               [](receiver::PenScript& s) { s.Press(200, 400).MoveTo(320, 400, 200).Lift(); },
                               {"left down", "left up"},
                               {200, 400},
                               nullptr},
                      ModeCase{"C_three_flashes_right_click",
                               HwOptions{.signKMode = 1},
                               [](receiver::PenScript& s) { s.ThreeFlash(650, 300); },
                               {"right down", "right up"},
                               {650, 300},
                               "SignK detected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidSim, AbnormalLightIsReportedAndRecoveredFrom) {
  receiver::BoardConfig config = receiver::CalibratedBoardConfig();
  config.backgroundDetectMs = 5;  // the board drops the stray light soon after 'B'
  HoldSharedBlock();
  PlugReceiver(config);
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  // The stray light starts 100 ms from now, after the script's initial wait, so the 12 s measured
  // to 'B' counts from the light and not from the script.
  const VirtualTime strayFrom = kernel.Now() + 100;
  board->SetScript(receiver::PenScript().Wait(100).StrayLight(700, 300).Build());
  // The driver answers persistent light by sending 'B'; the simulated board then drops the light
  // about 5 ms later because of backgroundDetectMs.
  ASSERT_TRUE(RunUntil([&] { return CommandAt('B').has_value(); }, 20'000));

  // 1200 light samples at 100 per second.
  EXPECT_NEAR(static_cast<double>(*CommandAt('B') - strayFrom), 12'000.0, 60.0);
  kernel.RunFor(3'000);
  const auto alarm = LoggedAt("ZelvoCom: Abnormal light detected, it is remove now ... ");
  ASSERT_TRUE(alarm.has_value());
  std::vector<int64_t> beeps;
  for (const auto& beep : machine.journal().OfKind(JournalEntry::Kind::kBeep)) {
    // Beeps from up to 100 ms before the alarm line are kept, so a beep issued just before the
    // line was logged still counts.
    if (beep.time >= *alarm - 100) beeps.push_back(beep.a);
  }
  ASSERT_FALSE(beeps.empty());
  EXPECT_EQ(beeps.front(), 500);
  EXPECT_EQ(beeps.back(), 800) << "recovered after 76 dark samples";
  // Exactly one 800 beep means recovery was signalled once and not repeated.
  EXPECT_EQ(std::count(beeps.begin(), beeps.end(), 800), 1);
  EXPECT_FALSE(board->Board().StrayLight().has_value());
}

// Waiting 500 ms after reaching pre mode 9 keeps start-up traffic out of the count. 1650 ms of
// idle ticks should then add exactly ten keep-alives, neither nine nor eleven.
TEST_F(HidSim, AnIdleLinkSendsAKeepAliveEveryElevenTicks) {
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  kernel.RunFor(500);
  const size_t before = board->KeepAlives();
  kernel.RunFor(10 * 11 * 15);  // ten times eleven 15 ms ticks
  EXPECT_EQ(board->KeepAlives() - before, 10u);
}

// The intake on its own, fed with hand-made reports in command mode.
class HidIntake : public HidSim {
 protected:
  // The body runs inside a simulated ZelvoHID process with its own UsbDriver. RunToCompletion
  // returns only after the body has finished, so the test's locals that the body captured by
  // reference are filled in before they are checked.
  void RunWithDriver(std::function<void(hiddriver::UsbDriver&)> body) {
    intake_ = std::make_unique<SimOs>(machine, "ZelvoHID", kDriverPath);
    intake_->Start([body](platform::Os& os) {
      hiddriver::UsbDriver driver(os);
      body(driver);
    });
    kernel.RunToCompletion();
  }

 private:
  std::unique_ptr<SimOs> intake_;
};

// Byte 0 stays zero, the payload fills bytes 1 to 6, and byte 7 carries the count the report
// claims.
platform::HidReport Report(std::initializer_list<uint8_t> payload, uint8_t count) {
  platform::HidReport report{};
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  report[7] = count;
  return report;
}

TEST_F(HidIntake, ACountBeyondSixTakesTheSixPayloadBytesOnly) {
  std::array<uint8_t, 16> taken{};
  size_t count = 0;
  RunWithDriver([&](hiddriver::UsbDriver& driver) {
    const auto report = Report({1, 2, 3, 4, 5, 6}, 200);
    driver.OnInputReport(&report);
    count = driver.Board().TakeBytes(taken);
  });
  EXPECT_EQ(count, 6u);
  EXPECT_EQ((std::vector<uint8_t>(taken.begin(), taken.begin() + 6)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(HidIntake, CommandModeServesKnownRequestsOnceAndKeepsOthers) {
  struct Case {
    int32_t request;
    int32_t pendingAfter;
    int32_t requestAfter;
  };
  // Requests 1, 3 and 4 each queue one command and clear the request to 0. Request 5 queues
  // nothing and is left in place.
  for (const Case c : {Case{1, 1, 0}, Case{3, 1, 0}, Case{4, 1, 0}, Case{5, 0, 5}}) {
    int32_t pending = -1;
    int32_t request = -1;
    RunWithDriver([&](hiddriver::UsbDriver& driver) {
      driver.Block().SetCommandRequest(c.request);
      const auto report = Report({0x33}, 1);
      driver.OnInputReport(&report);
      pending = driver.Link().Queue().Pending();
      request = driver.Block().CommandRequest();
    });
    EXPECT_EQ(pending, c.pendingAfter) << "request " << c.request;
    EXPECT_EQ(request, c.requestAfter) << "request " << c.request;
  }
}

TEST_F(HidIntake, ABufferPast990BytesIsEmptiedAndThatReportLost) {
  std::vector<size_t> unread;
  RunWithDriver([&](hiddriver::UsbDriver& driver) {
    const auto report = Report({9, 9, 9, 9, 9, 9}, 6);
    for (int i = 0; i < 166; ++i) driver.OnInputReport(&report);  // tail 996
    std::array<uint8_t, 1024> all{};
    // After 166 reports the tail stands at 996, past 990. This report therefore empties the buffer
    // and is lost, so the read gets 0 bytes; the next report is taken normally and yields 6.
    driver.OnInputReport(&report);
    unread.push_back(driver.Board().TakeBytes(all));
    driver.OnInputReport(&report);
    unread.push_back(driver.Board().TakeBytes(all));
  });
  EXPECT_EQ(unread, (std::vector<size_t>{0, 6}));
  EXPECT_TRUE(Logged("Buff_Tail>990!"));
}

}  // namespace
}  // namespace wb::hiddriver::testing
