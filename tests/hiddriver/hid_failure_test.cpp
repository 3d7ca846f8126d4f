// Every way ZelvoHID gives up on its board: silent replies, an unknown
// board, a board that goes away.
#include <gtest/gtest.h>

#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

// The give-up line the driver logs, trailing space included; the tests find the moment of the
// give-up by when this exact text was logged.
constexpr const char* kReadError = "Data reading error -- exit! ";

// One row per silent exchange: a command the board leaves unanswered, or a time when its stream
// stops, plus how far start-up gets and whether the delay is measured from a sent command.
struct TimeoutCase {
  const char* name;
  bool storedCalibration;  // start-up goes as far as the outline
  bool calibrate;          // the failure comes inside a calibration run
  // Command letter the board never answers; empty on rows whose fault is the stream stopping
  // instead.
  std::optional<uint8_t> silentCommand;
  // Virtual time in ms at which the board stops streaming, for example 6'500 in the light test
  // row.
  std::optional<receiver::BoardTime> streamStopsAt;
  bool timeGiveUp;  // the wait starts as the command leaves
};
// Lets gtest name a failing row by its name rather than printing the whole struct.
void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }

class HidReplyTimeout : public HidSim, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(HidReplyTimeout, StopsWithResetAndExitCodeZero) {
  const TimeoutCase& c = GetParam();
  // Rows with a stored calibration start from a calibrated board, so start-up reaches the outline
  // command 'g'; the other rows start blank.
  receiver::BoardConfig config = c.storedCalibration ? receiver::CalibratedBoardConfig() : receiver::BoardConfig{};
  if (c.silentCommand) config.faults.commandFaults.push_back(receiver::CommandFault::SilentReplyTo(*c.silentCommand));
  config.faults.streamStopsAt = c.streamStopsAt;
  HoldSharedBlock();
  OpenCalibrationWindow(/*touchTargets=*/true);
  PlugReceiver(config);
  StartDriver();
  if (c.calibrate) {
    // Calibration rows first wait for tracking (preMode 9) and only then ask for a 3 x 3 run, so
    // the fault lands inside the run and not in start-up.
    ASSERT_TRUE(RunUntilPreMode(9, 30'000));
    RequestCalibration(3, 3);
  }
  ASSERT_TRUE(RunUntilDriverEnds(120'000));

  EXPECT_EQ(DriverExitCode(), 0);
  // The status ends at -1, yet the exit code above is still 0.
  EXPECT_EQ(PreMode(), -1);
  ASSERT_TRUE(Logged(kReadError));
  // The reset sequence leaves after the give-up and drains before the end.
  const auto reset = CommandAt('R', 1);
  ASSERT_TRUE(reset.has_value()) << "no reset sequence after the failure";
  EXPECT_GE(*reset, *LoggedAt(kReadError));
  // The reset drains for at least 3 s after the give-up before the driver ends.
  EXPECT_GE(kernel.Now() - *LoggedAt(kReadError), 3000u);
  if (c.timeGiveUp) {
    // 32 polls of 77 ms after the command left: about 2.5 s.
    const VirtualTime sent = *CommandAt(*c.silentCommand);
    const VirtualTime gaveUp = *LoggedAt(kReadError);
    // The bounds are 32 x 77 = 2464 ms, plus or minus 15 ms, which gives 2449 to 2479 ms.
    EXPECT_GE(gaveUp - sent, 32u * 77u - 15u);
    EXPECT_LE(gaveUp - sent, 32u * 77u + 15u);
  }
  // The name is a const char*, so it is compared through std::string to compare the text and not
  // the pointer.
  if (c.name == std::string("light_test")) {
    EXPECT_TRUE(Logged("To detect light..."));
    EXPECT_EQ(reports.size(), 1u) << "no target was shown";
  }
  if (c.name == std::string("capture")) {
    // A stream that stops at 9.8 s leaves between 2 and 10 reports.
    EXPECT_GE(reports.size(), 2u) << "the capture had begun";
    EXPECT_LT(reports.size(), 11u) << "and had not ended";
  }
}

INSTANTIATE_TEST_SUITE_P(Silences, HidReplyTimeout,
                         ::testing::Values(TimeoutCase{"identification", false, false, 'e', std::nullopt, true},
                                           TimeoutCase{"download", false, false, 'd', std::nullopt, true},
                                           TimeoutCase{"outline_first_reply", true, false, 'g', std::nullopt, true},
                                           TimeoutCase{"upload", false, true, 'v', std::nullopt, false},
                                           // Tracking starts at 6.3 s; the stream ends before the
                                           // run's light test (7.4 s) ...
                                           TimeoutCase{"light_test", false, true, std::nullopt, 6'500, false},
                                           // ... or while the first targets are being touched.
                                           TimeoutCase{"capture", false, true, std::nullopt, 9'800, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the reply timeouts above, a type check with no reply is retried once after a full reset
// and then ends, leaving preMode at 2 rather than -1.
TEST_F(HidSim, NoTypeReplyTwiceEndsAfterOneRetryAndKeepsPreMode) {
  receiver::BoardConfig config;
  config.faults.commandFaults.push_back(receiver::CommandFault::SilentReplyTo('T'));
  HoldSharedBlock();
  PlugReceiver(config);
  StartDriver();
  ASSERT_TRUE(RunUntilDriverEnds(30'000));

  EXPECT_EQ(CommandLetters(), "RpTRpT") << "a reset sequence between the two tries";
  EXPECT_EQ(DriverLog().back(), "ZelvoHID Exit");
  EXPECT_EQ(PreMode(), 2);
  EXPECT_EQ(DriverExitCode(), 0);
}

// The four bytes the board answers to 'T', and the log line the driver is expected to end on.
struct TypeCase {
  const char* name;
  std::array<uint8_t, 4> reply;
  const char* lastLine;
};
void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }

class HidBadType : public HidSim, public ::testing::WithParamInterface<TypeCase> {};

// Both rows show exactly one message box; the board receives only reset, hold and type ("RpT"),
// and nothing after the rejected reply.
TEST_P(HidBadType, ShowsTheBoxAndEnds) {
  receiver::BoardConfig config;
  config.faults.typeReply = GetParam().reply;
  HoldSharedBlock();
  PlugReceiver(config);
  StartDriver();
  ASSERT_TRUE(RunUntilDriverEnds(30'000));

  const auto boxes = machine.journal().OfKind(JournalEntry::Kind::kMessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unknown hardware type!");
  EXPECT_EQ(boxes[0].detail, "Marlet IWB feature check");
  EXPECT_EQ(DriverLog().back(), GetParam().lastLine);
  EXPECT_EQ(DriverExitCode(), 0);
  EXPECT_EQ(CommandLetters(), "RpT");
}

// The rows differ only in their last log line: the unlisted reply logs the box text, and the
// malformed one logs a read-number error.
INSTANTIATE_TEST_SUITE_P(Types, HidBadType,
                         ::testing::Values(TypeCase{"unlisted",
                                                    {0x40, 0x00, 0xBF, 0xFF},
                                                    "Unknown hardware type! - Marlet IWB feature check"},
                                           TypeCase{"malformed", {0x41, 0x10, 0x00, 0x00}, "Type read number wrong!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pulling the board while tracking ends the driver and clears the present byte, within 200 + 3000
// + 100 = 3300 ms of the unplug.
TEST_F(HidSim, UnpluggingTheBoardEndsTheDriver) {
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  // Taken just before the unplug, so that the bound below counts only the driver's reaction.
  const VirtualTime unplugged = kernel.Now();
  bus.Unplug(1);
  ASSERT_TRUE(RunUntilDriverEnds(5'000));

  EXPECT_EQ(PreMode(), -1);
  EXPECT_EQ(DriverExitCode(), 0);
  EXPECT_EQ(Block().BoardPresentByte(), 0);
  EXPECT_LE(kernel.Now() - unplugged, 200u + 3000u + 100u);
}

TEST_F(HidSim, ARemovalNoticeWithoutReportsResetsTheBoardAndEnds) {
  // The board is held (no reports), so after the notice nothing rewrites
  // the present byte: the driver takes the notice as its board's removal.
  receiver::BoardConfig config = receiver::CalibratedBoardConfig();
  config.faults.streamStopsAt = 12'000;
  HoldSharedBlock();
  PlugReceiver(config);
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  kernel.RunFor(3'000);
  const VirtualTime notice = kernel.Now();
  // The notice is broadcast with the board still plugged in; only the missing reports make the
  // driver treat it as a removal.
  machine.BroadcastDeviceChange(platform::kDeviceRemoveComplete, platform::kDeviceTypeInterface);
  ASSERT_TRUE(RunUntilPreMode(-1, 1'000));
  // The status drops no sooner than 200 ms after the notice, which is the re-check window named in
  // the last test.
  EXPECT_GE(kernel.Now() - notice, 200u);
  ASSERT_TRUE(RunUntilDriverEnds(5'000));

  EXPECT_EQ(DriverExitCode(), 0);
  // A second reset sequence still goes to the board, which stays plugged in.
  ASSERT_TRUE(CommandAt('R', 1).has_value());
  // The dialog thread kept sending while another thread waited for the drain.
  EXPECT_NEAR(static_cast<double>(kernel.Now() - notice), 200.0 + 3000.0, 60.0);
}

TEST_F(HidSim, UnpluggingAnotherHidDeviceChangesNothing) {
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  // Plug returns a handle, so that only this device is unplugged later.
  const auto keyboard = bus.Plug(std::make_shared<wb::sim::OtherHidDevice>(0x046D, 0xC31C));
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  bus.Unplug(keyboard);
  kernel.RunFor(5'000);

  // Five seconds covers the 200 ms re-check and a 3 s reset drain, but the driver has still not
  // ended and stays in tracking.
  EXPECT_FALSE(DriverEnded());
  EXPECT_EQ(PreMode(), 9);
  EXPECT_NE(Block().BoardPresentByte(), 0) << "reports rewrote it during the 200 ms re-check";
}

}  // namespace
}  // namespace wb::hiddriver::testing
