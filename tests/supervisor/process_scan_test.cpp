// Finding a driver among the desktop's processes: more than 1023 of them,
// processes that cannot be inspected, and a failed process list.
#include <gtest/gtest.h>

#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {
namespace {

using Access = SimMachine::ProcessAccess;

TEST(ModulePathSearch, MatchesOnlyAtCharacterBoundariesOfCodePage936) {
  EXPECT_TRUE(ContainsAtCharacterBoundary("C:\\Program Files\\Board\\ZelvoHID.exe", "ZelvoHID.exe"));
  // \x81 + 'Z' is one character; "elvoHID.exe" after it is no match.
  EXPECT_FALSE(ContainsAtCharacterBoundary("C:\\\x81ZelvoHID.exe", "ZelvoHID.exe"));
  EXPECT_TRUE(ContainsAtCharacterBoundary("C:\\\x81\x40ZelvoHID.exe", "ZelvoHID.exe"));
  EXPECT_FALSE(ContainsAtCharacterBoundary("C:\\zelvohid.exe", "ZelvoHID.exe"));
  EXPECT_FALSE(ContainsAtCharacterBoundary("ZelvoHID.ex\x81", "ZelvoHID.exe"));
}

// A USB receiver and its ZelvoHID; then `others` processes are listed ahead of
// the driver, and another device's arrival makes the supervisor look again.
class ProcessScan : public SupervisorSim {
 protected:
  VirtualTime StartDriverBehind(size_t others, Access access = Access::kFull) {
    HoldSharedBlock();
    InstallFakeDrivers();
    for (size_t i = 0; i < others; ++i) {
      const platform::ProcessId id = machine.AddBackgroundProcess("C:\\Windows\\System32\\svchost.exe");
      if (i == 0) firstOther = id;
    }
    PlugHid();
    StartSupervisor();
    kernel.RunFor(1'000);
    machine.SetProcessAccess(firstOther, access);
    const VirtualTime arrival = kernel.Now();
    PlugHid(kMouseId);
    kernel.RunFor(1'000);
    return arrival;
  }

  platform::ProcessId firstOther = 0;
};

TEST_F(ProcessScan, ADriverBeyondTheFirst1023ProcessesIsFound) {
  const VirtualTime arrival = StartDriverBehind(1'100);

  EXPECT_EQ(TimesLogged(lines::kUsbDriverRunning), (std::vector<VirtualTime>{arrival + 500}));
  EXPECT_EQ(starts.size(), 1u) << "no second ZelvoHID";
}

struct ScanCase {
  const char* name;
  Access access;  // of the process listed first
  bool found;
};
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class ScanFailures : public ProcessScan, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanFailures, SkipOrStop) {
  const ScanCase& c = GetParam();
  const VirtualTime arrival = StartDriverBehind(3, c.access);
  const std::vector<std::string> choice = LogBetween(arrival + 500, arrival + 501);

  if (c.found) {
    EXPECT_EQ(choice, (std::vector<std::string>{lines::kUsbDriverRunning}));
    EXPECT_EQ(starts.size(), 1u);
    return;
  }
  // The first failed path query ends the scan: the driver counts as not
  // running and a second copy is started (which, being single-instance, ends).
  const std::string error = lines::ModulePathError(firstOther, 0, 299);
  EXPECT_EQ(choice,
            (std::vector<std::string>{error, error, lines::StartResult(DriverKind::kUsb, StartCaller::kDetect, true)}));
  EXPECT_EQ(starts.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Access, ScanFailures,
                         ::testing::Values(ScanCase{"CannotOpenIsSkipped", Access::kCannotOpen, true},
                                           ScanCase{"NoModulesIsSkipped", Access::kNoModules, true},
                                           ScanCase{"PathQueryFailureStopsTheScan", Access::kPathFails, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessScan, AFailedProcessListShowsAMessageBoxAndCountsAsNotRunning) {
  HoldSharedBlock();
  InstallFakeDrivers();
  PlugHid();
  StartSupervisor();
  kernel.RunFor(1'000);
  machine.SetProcessListFails(true);
  const VirtualTime arrival = kernel.Now();
  PlugHid(kMouseId);
  kernel.RunFor(1'000);

  std::vector<VirtualTime> boxes;
  for (const auto& entry : machine.journal().OfKind(drivers::testing::JournalEntry::Kind::kMessageBox)) {
    EXPECT_EQ(entry.text, "Error   EnumProcesses");
    boxes.push_back(entry.time);
  }
  // Asked for ZelvoHID, then ZelvoCom: two boxes, then a start.
  EXPECT_EQ(boxes, (std::vector<VirtualTime>{arrival + 500, arrival + 500}));
  EXPECT_EQ(TimesLogged(lines::StartResult(DriverKind::kUsb, StartCaller::kDetect, true)).back(), arrival + 500);
}

}  // namespace
}  // namespace wb::supervisor::testing
