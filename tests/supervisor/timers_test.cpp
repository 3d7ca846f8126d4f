// The initialisation check 15 s after a start and the heartbeat watchdog,
// with stand-in drivers: when each restart happens, in virtual time.
#include <gtest/gtest.h>

#include <functional>

#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {
namespace {

// Drives the supervisor in virtual time against fake drivers and checks when it restarts them. The
// Supervised fixture holds the shared block, installs the fakes, plugs a receiver of the requested
// kind and starts the supervisor. It returns the time of the first driver start, and every
// expectation is measured from that time. The initialisation-check cases set how far the fake gets
// and whether it beats, then read the log in the single millisecond at first + 15 s and compare
// all start times up to first + 40 s. The watchdog cases inject one trouble at first + 20 s,
// between two ticks, then inspect the log at the tick's verdict and the starts after the trouble.
constexpr DriverKind kUsb = DriverKind::kUsb;
constexpr DriverKind kSerial = DriverKind::kSerial;

// A receiver of the kind is attached, the supervisor starts and detects it.
class Supervised : public SupervisorSim {
 protected:
  // Returns when the supervisor started the driver.
  VirtualTime StartWithReceiver(DriverKind kind) {
    // The block, the fakes and the receiver all come before StartSupervisor, so the receiver is
    // already attached when the supervisor first looks for it.
    HoldSharedBlock();
    InstallFakeDrivers();
    receiver = kind == kUsb ? PlugHid() : PlugBridge();
    StartSupervisor();
    // 500 ms covers detection, and exactly one start is expected by then. Its time is the
    // reference for every later offset; with no start, 0 is returned so the test goes on and its
    // later checks fail against time 0.
    kernel.RunFor(500);
    EXPECT_EQ(starts.size(), 1u);
    return starts.empty() ? 0 : starts.front().at;
  }
  // Only the times, in recorded order, so a case compares them with a flat list of first plus its
  // offsets.
  std::vector<VirtualTime> StartTimes() {
    std::vector<VirtualTime> times;
    for (const DriverStart& start : starts) times.push_back(start.at);
    return times;
  }

  // Handle returned by the plug call, kept so a case can unplug the receiver without notice.
  SimMachine::UsbDeviceHandle receiver = 0;
};

// ---- initialisation check ----------------------------------------------------

struct CheckCase {
  const char* name;
  // Pre-mode value the fake reaches: in the cases below, 9 and 5 pass the check and 1 fails it.
  int32_t reachesPreMode;
  // Whether the fake keeps writing its heartbeat; false makes the watchdog's first tick find the
  // board silent.
  bool beats;
  // Done 5 s after the start.
  std::function<void(SimMachine&)> meanwhile;
  // Expected first lines of the log in the millisecond after first + 15 s; only that many logged
  // lines are compared.
  std::vector<std::string> linesAtCheck;
  std::vector<VirtualTime> startsAfterFirst;  // relative to the first start
};
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class InitialisationCheck : public Supervised, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(InitialisationCheck, FifteenSecondsAfterTheStart) {
  const CheckCase& c = GetParam();
  // Set before StartWithReceiver so the fake behaves this way from its very first start.
  fakeUsb.reachesPreMode = c.reachesPreMode;
  fakeUsb.beats = c.beats;
  const VirtualTime first = StartWithReceiver(kUsb);
  // The clock already stands up to 500 ms past first, so meanwhile runs at least 5 s after the
  // start.
  kernel.RunFor(5'000);
  if (c.meanwhile) c.meanwhile(machine);
  // 40 s covers two restart cycles, at 15.5 s and 31 s or at 19 s and 38 s.
  kernel.RunUntil(first + 40'000);

  std::vector<std::string> atCheck = LogBetween(first + 15'000, first + 15'001);
  // If fewer lines were logged than expected, resize keeps them all and the comparison then fails
  // on length.
  atCheck.resize(std::min(atCheck.size(), c.linesAtCheck.size()));  // detection may follow
  EXPECT_EQ(atCheck, c.linesAtCheck);
  // Example: offsets {19'000, 38'000} expect starts at first, first + 19 s and first + 38 s.
  std::vector<VirtualTime> expected{first};
  for (const VirtualTime after : c.startsAfterFirst) expected.push_back(first + after);
  EXPECT_EQ(StartTimes(), expected);
}

const std::string kRestartedByWatchdog = lines::StartResult(kUsb, StartCaller::kWatchdogRestart, true);

INSTANTIATE_TEST_SUITE_P(
    Cases, InitialisationCheck,
    ::testing::Values(
        // The watchdog starts with the check; its first tick finds the board
        // silent and restarts the driver 3 s + 1 s later, and so on.
        CheckCase{"WorkingDriverStartsTheWatchdog", 9, false, {}, {lines::kInitialisationComplete}, {19'000, 38'000}},
        CheckCase{"CalibratingCountsAsWorking", 5, true, {}, {lines::kInitialisationComplete}, {}},
        // Stopped, status -1, 500 ms detection, started again: every 15.5 s.
        CheckCase{"StuckAtOneWithTheReceiverAttached",
                  1,
                  true,
                  {},
                  {lines::PreModeAtCheck(1), lines::kInitialisationFailedRestarting, lines::TerminateSucceeded(kUsb),
                   lines::TerminateTrace(kUsb)},
                  {15'500, 31'000}},
        // A resume that finds no device set leaves both counts 0 and timer 3 armed.
        CheckCase{"NoReceiverAnyMore",
                  1,
                  true,
                  [](SimMachine& machine) {
                    // Suspend, then a resume whose device-set query fails, so the resume finds no
                    // receiver. The check at 15 s then logs pre-mode -1 and no start follows.
                    machine.Suspend();
                    machine.SetUsbDeviceSetFails(true);
                    machine.Resume(true);
                  },
                  {lines::PreModeAtCheck(-1), lines::kInitialisationFailedNoDevice},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// At the check the supervisor writes -1 to pre-mode and the driver is gone. The next start, 500 ms
// later, already sees -1 in the block, and the USB driver stays the active one.
TEST_F(Supervised, AFailedInitialisationCheckWritesStoppedBeforeTheNewStart) {
  fakeUsb.reachesPreMode = 1;
  const VirtualTime first = StartWithReceiver(kUsb);
  // The extra 1 ms lets everything scheduled at exactly 15 s run before the checks.
  kernel.RunUntil(first + 15'000 + 1);
  EXPECT_EQ(PreMode(), -1);
  EXPECT_EQ(Running(kUsb), nullptr);
  kernel.RunUntil(first + 15'500 + 1);
  EXPECT_EQ(preModeAtStarts.back(), -1);
  EXPECT_EQ(supervisor->ActiveDriver(), kUsb);
}

// ---- watchdog ----------------------------------------------------------------

enum class Trouble { kFallsSilent, kKilledFromOutside, kReceiverLeavesUnannounced };

struct WatchdogCase {
  const char* name;
  DriverKind kind;
  int32_t reachesPreMode;
  Trouble trouble;
  std::vector<std::string> linesAtTick;  // when the tick has read the heartbeat
  // nullopt when no start may follow; otherwise the delay from trouble to the next start. Example:
  // trouble at 20 s and a restart at the 22 s verdict give 2'000.
  std::optional<VirtualTime> startedAgainAfterTrouble;
  // The driver the supervisor names as active at the end; kNone once the receiver has left.
  DriverKind activeAfter;
};
void PrintTo(const WatchdogCase& c, std::ostream* out) { *out << c.name; }

class Watchdog : public Supervised, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(Watchdog, ActsOnTheFirstTickAfterTheTrouble) {
  const WatchdogCase& c = GetParam();
  Fake(c.kind).reachesPreMode = c.reachesPreMode;
  const VirtualTime first = StartWithReceiver(c.kind);
  // Ticks come at first + 18 s, 21 s, ...; the trouble starts between two.
  kernel.RunUntil(first + 20'000);
  switch (c.trouble) {
    case Trouble::kFallsSilent: Fake(c.kind).beats = false; break;
    case Trouble::kKilledFromOutside: KillFromOutside(c.kind); break;
    case Trouble::kReceiverLeavesUnannounced:
      Fake(c.kind).beats = false;
      machine.UnplugUsbDevice(receiver, false);
      break;
  }
  // first + 20 s, the base against which startedAgainAfterTrouble is measured.
  const VirtualTime trouble = kernel.Now();
  const VirtualTime verdict = first + 21'000 + 1'000;  // cleared at 21 s, read 1 s later
  kernel.RunUntil(first + 60'000);

  const std::vector<std::string> atTick = LogBetween(verdict, verdict + 1);
  // Each expected line only has to appear somewhere in that millisecond, in any order, since other
  // lines may share it.
  for (const std::string& line : c.linesAtTick) {
    EXPECT_NE(std::find(atTick.begin(), atTick.end(), line), atTick.end()) << line;
  }
  // The first start after the trouble must be of the same kind at trouble + delay, e.g. first + 20
  // s + 2 s, the verdict time.
  const std::vector<DriverStart> later = StartsSince(trouble);
  if (c.startedAgainAfterTrouble) {
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front(), (DriverStart{trouble + *c.startedAgainAfterTrouble, c.kind}));
    // Timer 2 paused; timer 3 checks the new driver 15 s on.
    EXPECT_EQ(LogBetween(later.front().at + 15'000, later.front().at + 15'001).front(), lines::kInitialisationComplete);
  } else {
    EXPECT_TRUE(later.empty());
  }
  EXPECT_EQ(supervisor->ActiveDriver(), c.activeAfter);
}

// Restarted marks a restart after silence; StartedAgain marks a start after the tick found no
// driver running.
std::string Restarted(DriverKind kind) { return lines::StartResult(kind, StartCaller::kWatchdogRestart, true); }
std::string StartedAgain(DriverKind kind) { return lines::StartResult(kind, StartCaller::kWatchdogStart, true); }

// A calibrating fake (5) is never restarted, and a receiver gone without notice leaves no active
// driver.
INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    ::testing::Values(
        WatchdogCase{"SilentZelvoHidIsRestarted",
                     kUsb,
                     9,
                     Trouble::kFallsSilent,
                     {lines::kUsbDriverRunningWithDevice, lines::TerminateSucceeded(kUsb), Restarted(kUsb)},
                     2'000,
                     kUsb},
        WatchdogCase{"SilentZelvoComIsRestarted",
                     kSerial,
                     9,
                     Trouble::kFallsSilent,
                     {lines::TerminateSucceeded(kSerial), Restarted(kSerial)},
                     2'000,
                     kSerial},
        WatchdogCase{"NeverDuringACalibrationRun",
                     kUsb,
                     5,
                     Trouble::kFallsSilent,
                     {lines::kUsbDriverRunningWithDevice},
                     std::nullopt,
                     kUsb},
        WatchdogCase{
            "ZelvoHidKilledFromOutside", kUsb, 9, Trouble::kKilledFromOutside, {StartedAgain(kUsb)}, 2'000, kUsb},
        WatchdogCase{"ZelvoComKilledFromOutside",
                     kSerial,
                     9,
                     Trouble::kKilledFromOutside,
                     {"isapprunning =0,comDevNumber = 1.", lines::kSerialDriverMissingStarting, StartedAgain(kSerial)},
                     2'000,
                     kSerial},
        WatchdogCase{"ReceiverGoneStopsTheWatchdog",
                     kUsb,
                     9,
                     Trouble::kReceiverLeavesUnannounced,
                     {lines::DeviceCounts(0, 0)},
                     std::nullopt,
                     DriverKind::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// Receiver unplugged without notice at first + 20 s: after the tick at 22 s the log stays empty up
// to 60 s, and the silent driver keeps running.
TEST_F(Supervised, AStoppedWatchdogTicksNoMore) {
  const VirtualTime first = StartWithReceiver(kUsb);
  kernel.RunUntil(first + 20'000);
  fakeUsb.beats = false;
  machine.UnplugUsbDevice(receiver, false);
  kernel.RunUntil(first + 60'000);

  // Starts at 22'001 to leave out the verdict millisecond of the last tick itself.
  EXPECT_TRUE(LogBetween(first + 22'001, first + 60'000).empty());
  EXPECT_NE(Running(kUsb), nullptr) << "the watchdog alone never terminates a driver whose receiver is gone";
}

}  // namespace
}  // namespace wb::supervisor::testing
