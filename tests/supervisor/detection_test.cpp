// Receiver counting, the driver choice with its settle time, the clean-up of
// leftovers at start, and the supervisor's GBK lines.
#include <gtest/gtest.h>

#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {
namespace {

// ---- the lines reach the debugger output as GBK bytes ----------------------

TEST(SupervisorLines, ChineseTextIsGbkAroundTheAsciiTags) {
  // 设备初始化完成，工作正常 (initialisation complete, working normally)
  EXPECT_EQ(std::string(lines::kInitialisationComplete),
            "\xC9\xE8\xB1\xB8"    // 设备
            "\xB3\xF5\xCA\xBC"    // 初始
            "\xBB\xAF\xCD\xEA"    // 化完
            "\xB3\xC9\xA3\xAC"    // 成，
            "\xB9\xA4\xD7\xF7"    // 工作
            "\xD5\xFD\xB3\xA3");  // 正常
  // StartResult wraps the driver's file name in the GBK words and adds a suffix for the caller: a
  // detect start ends ".ondetect", a screen-change start takes the restart prefix and ends in a
  // plain full stop, and a watchdog start ends with ".ontimer(2), 3 sceonds.".
  EXPECT_EQ(lines::StartResult(DriverKind::kUsb, StartCaller::kDetect, true),
            "\xC6\xF4\xB6\xAF ZelvoHID.exe \xBD\xF8\xB3\xCC\xB3\xC9\xB9\xA6.ondetect");  // 启动 … 进程成功
  EXPECT_EQ(lines::StartResult(DriverKind::kSerial, StartCaller::kScreenChange, false),
            "\xD6\xD8\xD0\xC2\xC6\xF4\xB6\xAF ZelvoCom.exe \xBD\xF8\xB3\xCC\xCA\xA7\xB0\xDC.");  // 重新启动 … 进程失败.
  EXPECT_TRUE(lines::StartResult(DriverKind::kSerial, StartCaller::kWatchdogRestart, true)
                  .ends_with("\xB3\xC9\xB9\xA6.ontimer(2), 3 sceonds."));
}

// ---- counting ------------------------------------------------------------------

struct Device {
  // Hardware id as plugged; it may hold odd bytes or an embedded NUL.
  std::string id;
  std::string matchLine;  // empty: no line
};
struct CountCase {
  const char* name;
  std::vector<Device> devices;
  // Expected counts of USB HID receivers and serial receivers.
  int hid;
  int com;
};
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

// Combines the supervisor harness with gtest parameters so that each case runs on a fresh
// simulated machine.
class Counting : public SupervisorSim, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counting, ComparesTheFirst21CharactersOfEveryDevice) {
  const CountCase& c = GetParam();
  // Holding the block before start-up lets opening it succeed, so the log begins with detection.
  HoldSharedBlock();
  for (const Device& device : c.devices) PlugHid(device.id);
  StartSupervisor();

  std::vector<std::string> expected;
  for (const Device& device : c.devices) {
    expected.push_back(lines::kDeviceIdSeparator);
    expected.push_back(device.id.c_str());  // the identifier is a C string
    // Only some devices add a match line, and the counts line closes detection.
    if (!device.matchLine.empty()) expected.push_back(device.matchLine);
  }
  expected.push_back(lines::DeviceCounts(c.hid, c.com));
  const std::vector<std::string> log = DriverLog();
  ASSERT_GE(log.size(), expected.size());
  // Only the leading lines are compared; whatever the supervisor writes after detection is
  // ignored.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(supervisor->HidDevNumber(), c.hid);
  EXPECT_EQ(supervisor->ComDevNumber(), c.com);
}

// "USB\\VID_2246&PID_0001" is exactly 21 characters, so the exact-prefix case counts, while a
// 20-character id, lower case, a NUL at position 12, bytes before the prefix, or an empty id do
// not; a NUL-cut id is also logged only up to the NUL.
INSTANTIATE_TEST_SUITE_P(
    Devices, Counting,
    ::testing::Values(
        CountCase{"NewMarletWithItsInstancePart", {{kNewMarletId, "New Marlet HID"}}, 1, 0},
        CountCase{"OldHid", {{kOldHidId, "Old HID"}}, 1, 0}, CountCase{"EpsonUnitWritesNoLine", {{kEpsonId, ""}}, 1, 0},
        CountCase{"SerialBridge", {{kBridgeId, ""}}, 0, 1},
        CountCase{
            "TwoHidRowsGiveTwo", {{kMouseId, ""}, {kOldHidId, "Old HID"}, {kNewMarletId, "New Marlet HID"}}, 2, 0},
        CountCase{"BothKinds", {{kBridgeId, ""}, {kEpsonId, ""}}, 1, 1},
        CountCase{"ExactlyThePrefix", {{"USB\\VID_2246&PID_0001", "New Marlet HID"}}, 1, 0},
        CountCase{"ShorterThanThePrefix", {{"USB\\VID_2246&PID_000", ""}}, 0, 0},
        CountCase{"CaseMatters", {{"usb\\vid_2246&pid_0001\\7&2C1F0A&0&1", ""}}, 0, 0},
        CountCase{"EndsAtANulInsideThePrefix", {{std::string("USB\\VID_2246\0&PID_0001\\1", 24), ""}}, 0, 0},
        CountCase{"OddBytesAhead", {{"\xFF\xFE\x81USB\\VID_2246&PID_0001", ""}}, 0, 0},
        CountCase{"Empty", {{"", ""}}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With the device-set query failing, detection writes nothing and no driver starts, even after 20
// s.
TEST_F(SupervisorSim, NoDeviceSetMeansNoReceiverAndNoLine) {
  HoldSharedBlock();
  InstallFakeDrivers();
  PlugHid();
  machine.SetUsbDeviceSetFails(true);
  StartSupervisor();
  kernel.RunFor(20'000);

  EXPECT_TRUE(DriverLog().empty());
  EXPECT_TRUE(starts.empty());
}

TEST_F(SupervisorSim, NoReceiverWritesTheCountsAndMakesNoChoice) {
  HoldSharedBlock();
  InstallFakeDrivers();
  // A device that matches no receiver row still has its id logged, followed by zero counts.
  PlugHid(kMouseId);
  StartSupervisor();
  kernel.RunFor(20'000);

  EXPECT_EQ(DriverLog(), (std::vector<std::string>{lines::kDeviceIdSeparator, kMouseId, "hidDev = 0, comDev = 0.\n"}));
  EXPECT_TRUE(starts.empty());
}

// ---- the choice --------------------------------------------------------------

struct ChoiceCase {
  // One row of the driver choice: which receivers appear, which driver was already running, the
  // line the choice writes, and which driver it starts and stops (kNone for none).
  const char* name;
  bool usbReceiver;
  bool serialReceiver;
  DriverKind runningBefore;  // started from outside, then the receivers arrive
  std::string line;          // written by the choice
  DriverKind started;
  DriverKind stopped;
};
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class Choice : public SupervisorSim, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choice, TakesTheFirstMatchingRowAfterTheSettleTime) {
  const ChoiceCase& c = GetParam();
  HoldSharedBlock();
  InstallFakeDrivers();
  StartSupervisor();
  // The outside driver starts before the receivers and is given 2 s to come up, so the choice
  // finds it running.
  if (c.runningBefore != DriverKind::kNone) StartFromOutside(c.runningBefore);
  kernel.RunFor(2'000);
  SimOs* before = c.runningBefore == DriverKind::kNone ? nullptr : Running(c.runningBefore);

  // Both arrive at once; the first notice's detection sees them all.
  const VirtualTime arrival = kernel.Now();
  if (c.usbReceiver) PlugHid();
  if (c.serialReceiver) PlugBridge();
  kernel.RunFor(20'000);

  ASSERT_FALSE(TimesLogged(c.line).empty()) << c.line;
  // The choice is made 500 after the arrival, the settle time, while the arrival notice itself is
  // logged at once.
  EXPECT_EQ(TimesLogged(c.line).front(), arrival + 500);
  EXPECT_EQ(LogBetween(arrival, arrival + 1).front(), lines::kDeviceArrival);
  if (c.started == DriverKind::kNone) {
    EXPECT_TRUE(StartsSince(arrival).empty());
    EXPECT_TRUE(before && !before->process().HasEnded()) << "the running driver stays";
    EXPECT_TRUE(TimesLogged(lines::kInitialisationComplete).empty()) << "timer 3 is armed only by a start";
    return;
  }
  // Exactly one start, 500 after arrival, of the expected driver.
  EXPECT_EQ(StartsSince(arrival), (std::vector<DriverStart>{{arrival + 500, c.started}}));
  EXPECT_EQ(supervisor->ActiveDriver(), c.started);
  // Timer 3, armed by the start, finds the stand-in working 15 s later.
  EXPECT_EQ(TimesLogged(lines::kInitialisationComplete), (std::vector<VirtualTime>{arrival + 500 + 15'000}));
  if (c.stopped != DriverKind::kNone) {
    EXPECT_TRUE(before->process().HasEnded());
    EXPECT_EQ(before->process().ExitCode(), 0);
    // The replaced driver is terminated with exit code 0 in the same step as the new start.
    EXPECT_EQ(TimesLogged(lines::TerminateSucceeded(c.stopped)), (std::vector<VirtualTime>{arrival + 500}));
  }
}

// The detect-start lines for each driver, used as the expected line in the rows that start one.
const std::string kHidStarted = lines::StartResult(DriverKind::kUsb, StartCaller::kDetect, true);
const std::string kComStarted = lines::StartResult(DriverKind::kSerial, StartCaller::kDetect, true);
constexpr DriverKind kNone = DriverKind::kNone;
constexpr DriverKind kUsb = DriverKind::kUsb;
constexpr DriverKind kSerial = DriverKind::kSerial;

// Rows where the running driver suits the receivers keep it and only log a line; otherwise the
// suitable driver starts and any other is stopped, and with both receivers and nothing running the
// USB driver is chosen.
INSTANTIATE_TEST_SUITE_P(
    Rows, Choice,
    ::testing::Values(
        ChoiceCase{"UsbReceiverZelvoHidRuns", true, false, kUsb, lines::kUsbDriverRunning, kNone, kNone},
        ChoiceCase{"BothReceiversZelvoComRuns", true, true, kSerial, lines::kSerialDeviceWorking, kNone, kNone},
        ChoiceCase{"UsbReceiverZelvoComRunsWithoutItsReceiver", true, false, kSerial, kHidStarted, kUsb, kSerial},
        ChoiceCase{"BothReceiversNothingRuns", true, true, kNone, kHidStarted, kUsb, kNone},
        ChoiceCase{"SerialReceiverZelvoComRuns", false, true, kSerial, lines::kSerialDriverRunningOnDetect, kNone,
                   kNone},
        ChoiceCase{"SerialReceiverZelvoHidRuns", false, true, kUsb, kComStarted, kSerial, kUsb},
        ChoiceCase{"SerialReceiverNothingRuns", false, true, kNone, kComStarted, kSerial, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorSim, ReplacingADriverWritesPreModeStoppedBeforeTheStart) {
  HoldSharedBlock();
  InstallFakeDrivers();
  StartSupervisor();
  StartFromOutside(DriverKind::kUsb);
  kernel.RunFor(2'000);
  // 9 is the value the block holds for the running status.
  ASSERT_EQ(PreMode(), 9);
  PlugBridge();
  kernel.RunFor(1'000);
  ASSERT_EQ(starts.back().kind, DriverKind::kSerial);
  // preModeAtStarts records the block's status at each launch, so by the time the serial driver
  // starts the block must already say stopped, that is -1.
  EXPECT_EQ(preModeAtStarts.back(), -1);
}

TEST_F(SupervisorSim, AFailedStartLeavesNoDriverAndNoCheck) {
  HoldSharedBlock();
  InstallFakeDrivers();
  machine.SetLaunchError(kUsbDriverPath, 5);  // ERROR_ACCESS_DENIED
  PlugHid();
  StartSupervisor();
  kernel.RunFor(30'000);

  // Detection runs 500 after time 1, so the failed launch logs its error value and the failure
  // line at 501.
  EXPECT_EQ(TimesLogged("error value=5,ExecutePackage error!"), (std::vector<VirtualTime>{1 + 500}));
  EXPECT_EQ(TimesLogged(lines::StartResult(DriverKind::kUsb, StartCaller::kDetect, false)),
            (std::vector<VirtualTime>{1 + 500}));
  EXPECT_EQ(supervisor->ActiveDriver(), DriverKind::kNone);
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(LogBetween(1 + 501, 30'000).empty()) << "no timer 3, no retry without an event";
}

// ---- start-up ----------------------------------------------------------------

TEST_F(SupervisorSim, LeftoverDriversGoFirstZelvoComThenZelvoHidWithoutTouchingTheStatus) {
  // Both drivers are left running from outside and given 2 s to write the running status.
  HoldSharedBlock();
  InstallFakeDrivers();
  SimOs* oldCom = StartFromOutside(DriverKind::kSerial);
  SimOs* oldHid = StartFromOutside(DriverKind::kUsb);
  PlugHid();
  kernel.RunFor(2'000);
  ASSERT_EQ(PreMode(), 9);
  const VirtualTime start = kernel.Now();
  // The clean-up happens within StartSupervisor: the checks below follow it with no further kernel
  // time.
  StartSupervisor();

  EXPECT_TRUE(oldCom->process().HasEnded());
  EXPECT_TRUE(oldHid->process().HasEnded());
  EXPECT_EQ(PreMode(), 9) << "the clean-up writes no status";
  EXPECT_EQ(supervisor->ActiveDriver(), DriverKind::kNone);
  const std::vector<std::string> cleanUp{
      lines::CleanupClosing(DriverKind::kSerial), lines::CleanupClosed(DriverKind::kSerial),
      lines::CleanupClosing(DriverKind::kUsb), lines::CleanupClosed(DriverKind::kUsb), lines::kDeviceIdSeparator};
  const std::vector<std::string> log = DriverLog();
  ASSERT_GE(log.size(), cleanUp.size());
  // The serial driver is closed before the USB one, and detection begins only after both are
  // closed.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5), cleanUp);

  kernel.RunFor(1'000);
  // With a USB receiver plugged in, detection then starts the USB driver after the 500 settle
  // time.
  EXPECT_EQ(StartsSince(start), (std::vector<DriverStart>{{start + 500, DriverKind::kUsb}}));
  EXPECT_EQ(supervisor->ActiveDriver(), DriverKind::kUsb);
}

TEST_F(SupervisorSim, ASecondSupervisorEndsSilently) {
  HoldSharedBlock();
  InstallFakeDrivers();
  PlugHid();
  StartSupervisor();
  SimOs second(machine, "second", kSupervisorPath);
  std::optional<int> result;
  // The second copy returns 0 within 1 and writes no debug lines, and the first copy remains the
  // only one to start a driver.
  second.Start([&](platform::Os& os) { result = RunSupervisor(os); });
  kernel.RunFor(1);
  EXPECT_EQ(result, 0);
  kernel.RunFor(5'000);

  EXPECT_TRUE(machine.journal().DebugLines("second").empty());
  EXPECT_EQ(starts.size(), 1u) << "only the first copy started a driver";
}

// Whether the named block exists before start-up and whether mapping a view of it fails; lines are
// the expected first log lines.
struct BlockCase {
  const char* name;
  bool blockExists;
  bool viewFails;
  std::vector<std::string> lines;  // the first lines written
};
void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class WithoutTheBlock : public SupervisorSim, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(WithoutTheBlock, SaysWhichStepFailedAndStillStartsTheDriver) {
  const BlockCase& c = GetParam();
  if (c.blockExists) HoldSharedBlock();
  // SetMapViewFails makes mapping a view fail even when the block exists.
  machine.SetMapViewFails(c.viewFails);
  InstallFakeDrivers();
  PlugHid();
  const VirtualTime start = kernel.Now();
  StartSupervisor();
  kernel.RunFor(60'000);

  const std::vector<std::string> log = DriverLog();
  ASSERT_GE(log.size(), c.lines.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + c.lines.size()), c.lines);
  // Without the block the USB driver still starts exactly once, 500 after start-up.
  EXPECT_EQ(StartsSince(0), (std::vector<DriverStart>{{start + 500, DriverKind::kUsb}}));
  // No status to judge by: neither a restart nor a watchdog.
  EXPECT_TRUE(TimesLogged(lines::kInitialisationComplete).empty());
  EXPECT_TRUE(TimesLogged(lines::kInitialisationFailedRestarting).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WithoutTheBlock,
    // Without a mapping the map step fails too, and says so; then detection.
    ::testing::Values(BlockCase{"NoMapping",
                                false,
                                false,
                                {lines::kBlockCannotOpen, lines::kBlockCannotMap, lines::kDeviceIdSeparator}},
                      BlockCase{"NoView", true, true, {lines::kBlockCannotMap, lines::kDeviceIdSeparator}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::supervisor::testing
