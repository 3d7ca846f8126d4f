// The supervisor with the real ZelvoHID and ZelvoCom it launches, on receiver
// models: a USB receiver comes up, falls silent and is restarted, leaves; a
// serial receiver takes over; the tray's WM_CLOSE ends everything.
#include <gtest/gtest.h>

#include "tests/support/driver_sim_fixture.h"
#include "tests/supervisor/real_drivers_sim.h"

namespace wb::supervisor::testing {
namespace {

constexpr DriverKind kUsb = DriverKind::kUsb;
constexpr DriverKind kSerial = DriverKind::kSerial;
constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE

using RealDrivers = RealDriversSim;

TEST_F(RealDrivers, KeepTheMatchingDriverRunningUntilTheTrayClosesTheSupervisor) {
  HoldSharedBlock();
  std::optional<int> supervisorResult;
  StartDriverProcess([&](platform::Os& os) { supervisorResult = RunSupervisor(os); });
  kernel.RunFor(1'000);

  // A USB receiver arrives: ZelvoHID 500 ms later, tracking within 30 s.
  receiver::BoardConfig board = receiver::CalibratedBoardConfig();
  board.faults.streamStopsAt = 60'000;  // board time, from the plug
  const VirtualTime plugged = kernel.Now();
  PlugUsbReceiver(board);
  kernel.RunFor(500);
  SimOs* firstHid = Running(kUsb);
  ASSERT_NE(firstHid, nullptr);
  ASSERT_TRUE(RunUntilRunningWith(kUsb, 9, 15'000)) << "tracking before the initialisation check";
  kernel.RunUntil(plugged + 500 + 15'000 + 1);
  EXPECT_EQ(LoggedAt(lines::kInitialisationComplete), plugged + 500 + 15'000);

  // Its board falls silent: the next tick restarts it.
  const VirtualTime silent = plugged + 60'000;
  ASSERT_TRUE(RunUntil([&] { return Running(kUsb) != firstHid; }, 70'000));
  const VirtualTime restart = kernel.Now();
  EXPECT_TRUE(firstHid->process().HasEnded());
  EXPECT_GE(restart, silent);
  EXPECT_LE(restart, silent + 3'000 + 1'000);
  EXPECT_EQ(LoggedAt(lines::StartResult(kUsb, StartCaller::kWatchdogRestart, true)), restart);
  ASSERT_TRUE(RunUntilRunningWith(kUsb, 9, 30'000));

  // Unplugged: the driver ends, the status says so.
  UnplugUsbReceiver();
  ASSERT_TRUE(RunUntil([&] { return Running(kUsb) == nullptr; }, 5'000));
  EXPECT_EQ(PreMode(), -1);

  // A serial receiver: ZelvoCom comes up on it.
  kernel.RunFor(2'000);
  AttachSerialReceiver(receiver::CalibratedBoardConfig());
  kernel.RunFor(500);
  ASSERT_NE(Running(kSerial), nullptr);
  ASSERT_TRUE(RunUntilRunningWith(kSerial, 9, 30'000));
  EXPECT_TRUE(ports.IsOpen(kSerialPort));

  // The tray's exit: WM_CLOSE to the closing window.
  const platform::WindowId closing = machine.FindWindow(shared::names::kSupervisorWindowTitle);
  ASSERT_NE(closing, platform::kNoWindow);
  machine.SendMessage(closing, kCloseMessage, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return supervisorResult.has_value(); }, 1'000));
  EXPECT_EQ(Running(kSerial), nullptr);
  EXPECT_EQ(Running(kUsb), nullptr);
  EXPECT_EQ(PreMode(), -1);
  EXPECT_EQ(supervisorResult, 0);
  EXPECT_TRUE(drivers::testing::InOrder(
      DriverLog(), {lines::kOnClose, lines::TerminateSucceeded(kSerial), lines::TerminateTrace(kSerial)}));
}

}  // namespace
}  // namespace wb::supervisor::testing
