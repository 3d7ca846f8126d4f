// Device arrival and removal, suspend and resume, and screen-size changes,
// each case a row: what runs afterwards, what was written, and when.
#include <gtest/gtest.h>

#include "tests/support/hid_sim_fixture.h"
#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {
namespace {

using hiddriver::testing::InOrder;

constexpr DriverKind kUsb = DriverKind::kUsb;
constexpr DriverKind kSerial = DriverKind::kSerial;

enum class Setup {
  kUsb,                   // a USB receiver; ZelvoHID runs
  kSerial,                // a serial receiver; ZelvoCom runs
  kSerialThenUsb,         // ZelvoCom runs; a USB receiver came a second later
  kBothDriversBothKinds,  // as kSerialThenUsb, and ZelvoHID started from outside
};

enum class Event {
  kUnplugUsb,
  kUnplugSerial,
  kPlugUsb,
  kSuspendThenResumeByUser,  // resume 10 s after the suspend
  kSuspendThenResumeAutomaticOnly,
  kSuspendScreenChangeThenResume,  // the new size 5 s after the suspend, the resume 5 s later
  kScreenChange,
};

struct EventCase {
  const char* name;
  Setup setup;
  int32_t reachesPreMode;
  VirtualTime eventAfterStart;  // after the first driver start
  Event event;
  std::vector<std::string> linesInOrder;      // from the event on
  std::vector<DriverStart> startsAfterEvent;  // times relative to the event
  bool usbRunsAfter;
  bool serialRunsAfter;
  bool quietAfterEventLines;  // no timer left: nothing more is written
};
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class Events : public SupervisorSim, public ::testing::WithParamInterface<EventCase> {
 protected:
  // Builds the row's setup and returns the time of the first driver start, which every row's event
  // time is measured from. It expects a driver to have started within the 500 ms after the
  // supervisor starts, since it reads starts.front().
  VirtualTime Prepare(const EventCase& c) {
    HoldSharedBlock();
    InstallFakeDrivers();
    // Both fakes get the same target, so whichever driver runs reports it. The rows use 9 for a
    // tracking driver and 5 for one still calibrating.
    fakeUsb.reachesPreMode = c.reachesPreMode;
    fakeSerial.reachesPreMode = c.reachesPreMode;
    if (c.setup == Setup::kUsb) {
      usbReceiver = PlugHid();
    } else {
      serialReceiver = PlugBridge();
    }
    StartSupervisor();
    kernel.RunFor(500);
    const VirtualTime first = starts.front().at;
    // The USB receiver arrives while ZelvoCom already serves. The second RunFor gives the
    // supervisor a second to react before the event clock starts.
    if (c.setup == Setup::kSerialThenUsb || c.setup == Setup::kBothDriversBothKinds) {
      kernel.RunFor(1'000);
      usbReceiver = PlugHid();
      kernel.RunFor(1'000);
    }
    // Only this setup ends with both drivers running: ZelvoHID is launched here rather than by the
    // supervisor, so it is not counted as one of the supervisor's own choices.
    if (c.setup == Setup::kBothDriversBothKinds) StartFromOutside(kUsb);
    return first;
  }

  // Only the suspend cases advance time inside Cause, so for them the test's 40 s window also
  // covers the time spent suspended.
  void Cause(Event event) {
    switch (event) {
      case Event::kUnplugUsb: return machine.UnplugUsbDevice(usbReceiver);
      case Event::kUnplugSerial: return machine.UnplugUsbDevice(serialReceiver);
      // The new handle is not kept; only the arrival notification matters to the row that uses it.
      case Event::kPlugUsb: PlugHid(); return;
      case Event::kSuspendThenResumeByUser:
      case Event::kSuspendThenResumeAutomaticOnly:
        machine.Suspend();
        kernel.RunFor(10'000);
        // true is a resume by the user; false sends only the automatic resume, which the
        // ResumeAutomaticAlone row expects to start nothing.
        return machine.Resume(event == Event::kSuspendThenResumeByUser);
      case Event::kSuspendScreenChangeThenResume:
        machine.Suspend();
        kernel.RunFor(5'000);
        // The screen size changes while no driver runs, 5 s into the 10 s suspend.
        machine.SetScreen({1280, 800});
        kernel.RunFor(5'000);
        return machine.Resume(true);
      case Event::kScreenChange: return machine.SetScreen({1280, 800});
    }
  }

  // Zero until Prepare plugs the matching receiver; only kSerialThenUsb and kBothDriversBothKinds
  // set both handles.
  SimMachine::UsbDeviceHandle usbReceiver = 0;
  SimMachine::UsbDeviceHandle serialReceiver = 0;
};

// Brings the setup to the row's event time, causes the event, then judges the next 40 s: the log
// order, the new starts, the drivers left running, and the silence after the expected lines.
TEST_P(Events, EndInTheRightDriver) {
  const EventCase& c = GetParam();
  const VirtualTime first = Prepare(c);
  kernel.RunUntil(first + c.eventAfterStart);
  const VirtualTime event = kernel.Now();
  Cause(c.event);
  // 40 s must also cover the initialisation check 15 s after each expected start. The latest start
  // is 13 s after the event (10'000 + 2'500 + 500), so its check lands at 28 s, inside the window.
  kernel.RunUntil(event + 40'000);

  const std::vector<std::string> log = LogBetween(event, event + 40'000);
  EXPECT_TRUE(InOrder(log, c.linesInOrder));
  std::vector<DriverStart> expected;
  // The row gives start times relative to the event. For
  // ScreenChangeDuringCalibrationWaitsForTheCheck the event is at first + 4 s and the check is at
  // first + 15 s, so the row says 11'000.
  for (const DriverStart& start : c.startsAfterEvent) expected.push_back({event + start.at, start.kind});
  EXPECT_EQ(StartsSince(event), expected);
  EXPECT_EQ(Running(kUsb) != nullptr, c.usbRunsAfter);
  EXPECT_EQ(Running(kSerial) != nullptr, c.serialRunsAfter);
  // With no timer left, the expected lines must be the only ones in the whole window. One extra
  // line means something is still scheduled.
  if (c.quietAfterEventLines) {
    EXPECT_EQ(log.size(), c.linesInOrder.size()) << "a timer was left running";
  }
  // Every start arms the initialisation check.
  for (const DriverStart& start : expected) {
    // The one-millisecond window just checks that some line was written when the check falls due,
    // 15 s after each start.
    EXPECT_FALSE(LogBetween(start.at + 15'000, start.at + 15'001).empty()) << "no check after " << start.at;
  }
}

// Shared by both USB unplug rows. The outcome is the same whether the watchdog had been armed
// (event at 20 s) or the check was still pending (event at 5 s).
const std::vector<std::string> kUnplugLines{lines::kDeviceUnplugged, lines::DeviceCounts(0, 0),
                                            lines::TerminateSucceeded(kUsb), lines::TerminateTrace(kUsb)};

INSTANTIATE_TEST_SUITE_P(
    Cases, Events,
    ::testing::Values(
        EventCase{"UnplugTheOnlyReceiverWhileTheWatchdogRuns",
                  Setup::kUsb,
                  9,
                  20'000,
                  Event::kUnplugUsb,
                  kUnplugLines,
                  {},
                  false,
                  false,
                  true},
        EventCase{"UnplugTheOnlyReceiverBeforeTheCheck",
                  Setup::kUsb,
                  9,
                  5'000,
                  Event::kUnplugUsb,
                  kUnplugLines,
                  {},
                  false,
                  false,
                  true},
        EventCase{"UnplugTheSerialBridge",
                  Setup::kSerial,
                  9,
                  20'000,
                  Event::kUnplugSerial,
                  {lines::kDeviceUnplugged, lines::DeviceCounts(0, 0), lines::TerminateSucceeded(kSerial),
                   lines::TerminateTrace(kSerial)},
                  {},
                  false,
                  false,
                  true},
        EventCase{"UsbReceiverArrivesWhileZelvoComServes",
                  Setup::kSerial,
                  9,
                  20'000,
                  Event::kPlugUsb,
                  {lines::kDeviceArrival, lines::DeviceCounts(1, 1), lines::kSerialDeviceWorking},
                  {},
                  false,
                  true,
                  false},
        EventCase{"SuspendWithZelvoComAndBothKindsThenResume",
                  Setup::kSerialThenUsb,
                  9,
                  20'000,
                  Event::kSuspendThenResumeByUser,
                  {lines::TerminateSucceeded(kSerial), lines::kPowerSuspend, lines::kPowerResumeAutomatic,
                   lines::kPowerResumeSuspend, lines::DeviceCounts(1, 1),
                   lines::StartResult(kSerial, StartCaller::kPowerResume, true)},
                  {{10'000 + 2'500, kSerial}},
                  false,
                  true,
                  false},
        EventCase{"SuspendWithBothDriversThenResumeChoosesAnew",
                  Setup::kBothDriversBothKinds,
                  9,
                  20'000,
                  Event::kSuspendThenResumeByUser,
                  {lines::TerminateSucceeded(kSerial), lines::TerminateSucceeded(kUsb), lines::kPowerSuspend,
                   lines::kPowerResumeSuspend, lines::DeviceCounts(1, 1),
                   lines::StartResult(kUsb, StartCaller::kDetect, true)},
                  {{10'000 + 2'500 + 500, kUsb}},
                  true,
                  false,
                  false},
        // No driver runs to follow the new size, and the suspend's record
        // stays: the driver that ran before comes back.
        EventCase{"ScreenChangeBetweenSuspendAndResumeKeepsTheSuspendRecord",
                  Setup::kSerialThenUsb,
                  9,
                  20'000,
                  Event::kSuspendScreenChangeThenResume,
                  {lines::TerminateSucceeded(kSerial), lines::kPowerSuspend, lines::kPowerResumeAutomatic,
                   lines::kPowerResumeSuspend, lines::DeviceCounts(1, 1),
                   lines::StartResult(kSerial, StartCaller::kPowerResume, true)},
                  {{10'000 + 2'500, kSerial}},
                  false,
                  true,
                  false},
        EventCase{"ResumeAutomaticAloneStartsNothing",
                  Setup::kUsb,
                  9,
                  20'000,
                  Event::kSuspendThenResumeAutomaticOnly,
                  {lines::TerminateSucceeded(kUsb), lines::TerminateTrace(kUsb), lines::kPowerSuspend,
                   lines::kPowerResumeAutomatic},
                  {},
                  false,
                  false,
                  true},
        // The poll ticks 3 s apart from the supervisor's start, 500 ms before
        // the first driver start: the change is seen 500 ms on.
        EventCase{"ScreenChangeWhileZelvoHidRuns",
                  Setup::kUsb,
                  9,
                  20'000,
                  Event::kScreenChange,
                  {lines::TerminateSucceeded(kUsb), lines::StartResult(kUsb, StartCaller::kScreenChange, true)},
                  {{500, kUsb}},
                  true,
                  false,
                  false},
        EventCase{"ScreenChangeWhileZelvoComRuns",
                  Setup::kSerial,
                  9,
                  20'000,
                  Event::kScreenChange,
                  {lines::TerminateSucceeded(kSerial), lines::StartResult(kSerial, StartCaller::kScreenChange, true)},
                  {{500, kSerial}},
                  false,
                  true,
                  false},
        // Seen at 5.5 s, but calibrating: restarted by the check at 15 s.
        EventCase{"ScreenChangeDuringCalibrationWaitsForTheCheck",
                  Setup::kUsb,
                  5,
                  4'000,
                  Event::kScreenChange,
                  {lines::kInitialisationComplete, lines::TerminateSucceeded(kUsb),
                   lines::StartResult(kUsb, StartCaller::kScreenChangedCheck, true)},
                  {{11'000, kUsb}},
                  true,
                  false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A screen change seen while the driver calibrates only sets a flag. The initialisation check
// consumes it and restarts the driver once.
TEST_F(Events, AScreenChangeThatWaitsIsConsumedByTheCheck) {
  // Only setup and reachesPreMode matter to Prepare; the row's event and expectations are not
  // used.
  const EventCase c{"", Setup::kUsb, 5, 4'000, Event::kScreenChange, {}, {}, true, false, false};
  const VirtualTime first = Prepare(c);
  kernel.RunUntil(first + 4'000);
  machine.SetScreen({1280, 800});
  kernel.RunUntil(first + 6'000);
  // Checked at 6 s, after the change was seen at 5.5 s. The flag is still set and no second start
  // has happened.
  EXPECT_TRUE(supervisor->ScreenChanged());
  EXPECT_EQ(starts.size(), 1u) << "nothing happens at once";
  kernel.RunUntil(first + 15'001);
  EXPECT_FALSE(supervisor->ScreenChanged());
  // The replacement started at 15 s still reports 5. Its own check 15 s later takes 5 as working,
  // so no third start follows.
  kernel.RunUntil(first + 15'000 + 15'001);
  EXPECT_EQ(starts.size(), 2u) << "the next check arms the watchdog instead of restarting once more";
}

// ZelvoHID calibrating when the screen changes: the initialisation check
// restarts it for the new size, and the watchdog then watches the new one.
// Were the driver kind cleared for ZelvoHID as for a ZelvoCom that is gone,
// the check would find nothing to restart and arm no watchdog.
TEST_F(Events, ZelvoHidKeepsItsWatchdogAfterAScreenChange) {
  // The same calibrating setup, but this test follows the restarted driver beyond its check into
  // the watchdog.
  const EventCase c{"", Setup::kUsb, 5, 4'000, Event::kScreenChange, {}, {}, true, false, false};
  const VirtualTime first = Prepare(c);
  kernel.RunUntil(first + 4'000);
  machine.SetScreen({1280, 800});
  // Set before the 15 s check restarts the driver, so only the replacement reaches tracking. The
  // first driver stays calibrating.
  fakeUsb.reachesPreMode = 9;  // the next ZelvoHID tracks
  kernel.RunUntil(first + 15'001);
  // first + 1 leaves out the original start, so the only start listed is the check's restart.
  EXPECT_EQ(StartsSince(first + 1), (std::vector<DriverStart>{{first + 15'000, kUsb}}));
  EXPECT_EQ(supervisor->ActiveDriver(), kUsb);

  // Its own check at 30 s arms the watchdog; a heartbeat that stops then
  // restarts it at the next tick.
  kernel.RunUntil(first + 30'500);
  // Stopped after the replacement's check at 30 s has armed the watchdog. The heartbeat cleared at
  // 33 s is then never set again.
  fakeUsb.beats = false;
  kernel.RunUntil(first + 40'000);
  // One restart, at 34 s: the read-back 1 s after the 33 s clear finds no beat.
  EXPECT_EQ(TimesLogged(lines::StartResult(kUsb, StartCaller::kWatchdogRestart, true)),
            std::vector<VirtualTime>{first + 34'000});
  EXPECT_EQ(StartsSince(first + 15'001), (std::vector<DriverStart>{{first + 34'000, kUsb}}));
}

TEST_F(Events, TheSuspendRecordNamesTheStoppedDriversUntilAStartReplacesIt) {
  // Both drivers are stopped by the suspend, so the record reads kBoth. The row's event and time
  // are not used, since Prepare alone builds the setup.
  const EventCase c{"", Setup::kBothDriversBothKinds, 9, 0, Event::kPlugUsb, {}, {}, true, false, false};
  Prepare(c);
  machine.Suspend();
  // One millisecond lets the suspend notification be handled before its effects are read.
  kernel.RunFor(1);
  EXPECT_EQ(supervisor->StoppedBySuspend(), StoppedDrivers::kBoth);
  EXPECT_EQ(supervisor->ActiveDriver(), DriverKind::kNone);
  // PreMode reads -1 once both drivers have stopped.
  EXPECT_EQ(PreMode(), -1);
  machine.Resume(true);
  // 5 s covers the USB start, which comes 3 s after the resume in
  // SuspendWithBothDriversThenResumeChoosesAnew. That start replaces the suspend record.
  kernel.RunFor(5'000);
  EXPECT_EQ(supervisor->StoppedBySuspend(), StoppedDrivers::kNone);
  EXPECT_EQ(supervisor->ActiveDriver(), kUsb);
}

// Notifications that are neither arrival, removal, suspend nor resume must leave no line and start
// nothing within a second.
TEST_F(Events, OtherDeviceAndPowerEventsAreIgnored) {
  const EventCase c{"", Setup::kUsb, 9, 0, Event::kPlugUsb, {}, {}, true, false, false};
  const VirtualTime first = Prepare(c);
  kernel.RunUntil(first + 20'000);
  const VirtualTime event = kernel.Now();
  // A removal that is only pending still leaves the receiver in place, so nothing is logged.
  machine.BroadcastDeviceChange(platform::kDeviceRemovePending, platform::kDeviceTypeInterface);
  machine.BroadcastDeviceChange(0x0007, 0);  // DBT_DEVNODES_CHANGED
  machine.BroadcastPowerEvent(0x0A);         // PBT_APMPOWERSTATUSCHANGE
  kernel.RunFor(1'000);
  EXPECT_TRUE(LogBetween(event, event + 1'000).empty());
  EXPECT_TRUE(StartsSince(event).empty());
}

}  // namespace
}  // namespace wb::supervisor::testing
