// Rows of the drivers' fault matrix under the supervisor: the board fails at
// one exchange and then behaves again (or is plugged in again), and the
// supervisor starts the driver again until it is tracking.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/receiver/board_faults.h"
#include "tests/supervisor/real_drivers_sim.h"

namespace wb::supervisor::testing {
namespace {

struct RecoveryRow {
  const char* name;
  DriverKind kind;
  const char* fault;        // as the receiver tool takes it; it heals after the arrivals it names
  bool replug;              // the board went away: a healthy one is plugged in once the driver has ended
  StartCaller restartedBy;  // the tag of the supervisor's start line for the second driver
  VirtualTime withinMs;     // from the plug until a second driver is tracking
};
void PrintTo(const RecoveryRow& row, std::ostream* out) { *out << row.name << " (" << row.fault << ")"; }

class FaultRecovery : public RealDriversSim, public ::testing::WithParamInterface<RecoveryRow> {
 protected:
  void Plug(const RecoveryRow& row, receiver::BoardConfig config) {
    if (row.kind == DriverKind::kUsb) {
      PlugUsbReceiver(std::move(config));
    } else {
      AttachSerialReceiver(std::move(config));
    }
  }
  void Unplug(const RecoveryRow& row) {
    if (row.kind == DriverKind::kUsb) {
      machine.UnplugUsbDevice(usbDevice);  // the board has left the bus already
    } else {
      DetachSerialReceiver();
    }
  }
  bool BoardStreams(DriverKind kind) {
    return kind == DriverKind::kUsb ? usbBoard->Board().Streaming() : serialBoard->Board().Streaming();
  }
};

TEST_P(FaultRecovery, TheDriverIsStartedAgainAndTracks) {
  const RecoveryRow& row = GetParam();
  receiver::BoardConfig config = receiver::CalibratedBoardConfig();
  std::string error;
  ASSERT_TRUE(receiver::ApplyFault(row.fault, config, error)) << error;
  HoldSharedBlock();
  StartDriverProcess([](platform::Os& os) { RunSupervisor(os); });
  kernel.RunFor(1'000);

  const VirtualTime plugged = kernel.Now();
  Plug(row, config);
  kernel.RunFor(500);
  SimOs* first = Running(row.kind);
  ASSERT_NE(first, nullptr);
  if (row.replug) {
    ASSERT_TRUE(RunUntil([&] { return first->process().HasEnded(); }, 30'000));
    Unplug(row);
    kernel.RunFor(1'000);
    Plug(row, receiver::CalibratedBoardConfig());
  }
  ASSERT_TRUE(RunUntil(
      [&] {
        SimOs* running = Running(row.kind);
        return running && running != first && PreMode() == 9;
      },
      60'000))
      << "no second driver reached tracking";
  const VirtualTime took = kernel.Now() - plugged;
  RecordProperty("virtual_ms", std::to_string(took));

  EXPECT_LE(took, row.withinMs);
  EXPECT_TRUE(first->process().HasEnded());
  EXPECT_EQ(first->process().ExitCode(), 0);
  // The second start's line names who started it.
  const std::vector<VirtualTime> starts = TimesLogged(lines::StartResult(row.kind, row.restartedBy, true));
  EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](VirtualTime at) { return at > plugged + 500; }));
  // And it stays there, the board streaming.
  kernel.RunFor(5'000);
  EXPECT_EQ(PreMode(), 9);
  EXPECT_TRUE(BoardStreams(row.kind));
}

constexpr DriverKind kUsb = DriverKind::kUsb;
constexpr DriverKind kSerial = DriverKind::kSerial;

INSTANTIATE_TEST_SUITE_P(
    Rows, FaultRecovery,
    ::testing::Values(
        // Ended with `preMode` -1: the initialisation check detects again.
        RecoveryRow{"usb_identification_silent", kUsb, "no-reply:e@1", false, StartCaller::kDetect, 28'000},
        // Ended with `preMode` 2: the check passes, the watchdog finds no driver.
        RecoveryRow{"usb_type_garbage", kUsb, "garbage:T@1", false, StartCaller::kWatchdogStart, 31'000},
        // Tracking a board held since its outline: the watchdog misses the heartbeat.
        RecoveryRow{"usb_outline_garbage", kUsb, "garbage:g@1", false, StartCaller::kWatchdogRestart, 31'000},
        // Pulled at the calibration download and plugged in again.
        RecoveryRow{"usb_download_unplug", kUsb, "unplug-on:d", true, StartCaller::kDetect, 20'000},
        // No receiver found on any port: the entry returns and the process ends.
        RecoveryRow{"serial_probe_silent", kSerial, "no-reply:r@1", false, StartCaller::kDetect, 25'000},
        RecoveryRow{"serial_type_silent", kSerial, "no-reply:T@1", false, StartCaller::kWatchdogStart, 29'000},
        // Tracking a board that swallowed its run command, or one pulled out: the
        // watchdog restarts the driver before its read loop would give up.
        RecoveryRow{"serial_outline_silent", kSerial, "no-reply:g@1", false, StartCaller::kWatchdogRestart, 29'000},
        RecoveryRow{"serial_identification_unplug", kSerial, "unplug-on:e", true, StartCaller::kWatchdogRestart,
                    30'000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::supervisor::testing
