// ZelvoHID against a board that fails at one exchange: for every command of
// start-up and of a calibration run that waits for a reply, the board falls
// silent, answers half, answers garbage or is pulled out as the command
// arrives. Each row states the driver's reaction: the `preMode` steps, the
// log lines, the reset sequences the board still receives, the exit (always
// code 0) or the tracking it goes on with, and how long it may take.
#include <gtest/gtest.h>

#include "sim/receiver/board_faults.h"
#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

constexpr const char* kReadError = "Data reading error -- exit! ";
constexpr const char* kExit = "ZelvoHID Exit";
constexpr const char* kRunning = "System running ......";

// Start-up runs on a board with a stored 4 x 3 calibration (so it reaches the
// outline); a calibration run starts on a blank board with CalibF already set.
enum class Phase { kStartUp, kCalibration };

struct FaultRow {
  const char* name;
  Phase phase;
  const char* fault;               // as the receiver tool takes it
  std::vector<int32_t> preModes;   // every value `preMode` takes, the last one kept
  bool exits;                      // otherwise the driver keeps tracking
  std::vector<std::string> lines;  // logged in this order
  int resets;                      // reset sequences the board receives after the fault
  bool boardStreams;               // while tracking: false when the board swallowed 'r'
  VirtualTime withinMs;            // from the faulted command to the exit, or to the last `preMode`
};
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name << " (" << row.fault << ")"; }

class HidFaultMatrix : public HidSim, public ::testing::WithParamInterface<FaultRow> {
 protected:
  // When the board received the command the fault hits.
  VirtualTime FaultedCommandAt(const receiver::CommandFault& fault) {
    const std::optional<VirtualTime> at = CommandAt(fault.command, fault.firstArrival - 1);
    EXPECT_TRUE(at.has_value()) << "the faulted command never came";
    return at.value_or(0);
  }
  size_t ResetsSince(VirtualTime since) {
    size_t resets = 0;
    for (const receiver::CommandRecord& record : board->Board().Commands())
      resets += record.command == 'R' && record.at >= since;
    return resets;
  }
};

TEST_P(HidFaultMatrix, ReactsAsStated) {
  const FaultRow& row = GetParam();
  receiver::BoardConfig config =
      row.phase == Phase::kStartUp ? receiver::CalibratedBoardConfig() : receiver::BoardConfig{};
  std::string error;
  ASSERT_TRUE(receiver::ApplyFault(row.fault, config, error)) << error;
  const receiver::CommandFault fault = config.faults.commandFaults.at(0);
  HoldSharedBlock();
  OpenCalibrationWindow(/*touchTargets=*/true);
  if (row.phase == Phase::kCalibration) RequestCalibration(3, 3);
  PlugReceiver(config);
  StartDriver();
  ASSERT_TRUE(RunUntil([&] { return DriverEnded() || (!row.exits && PreModeSteps() == row.preModes); }, 60'000))
      << "neither ended nor reached the last status";
  const VirtualTime faulted = FaultedCommandAt(fault);
  const VirtualTime took = kernel.Now() - faulted;
  RecordProperty("virtual_ms", std::to_string(took));

  EXPECT_LE(took, row.withinMs);
  EXPECT_TRUE(InOrder(DriverLog(), row.lines));
  EXPECT_EQ(ResetsSince(faulted), static_cast<size_t>(row.resets));
  if (row.exits) {
    EXPECT_EQ(PreModeSteps(), row.preModes);
    EXPECT_EQ(DriverExitCode(), 0);
  } else {
    kernel.RunFor(2'000);
    EXPECT_FALSE(DriverEnded());
    EXPECT_EQ(PreModeSteps(), row.preModes);
    EXPECT_EQ(board->Board().Streaming(), row.boardStreams);
  }
}

// A reply of noise bytes 0x5A as the driver logs it.
std::string Noise(const char* prefix, size_t bytes) {
  std::string line = prefix;
  for (size_t i = 0; i < bytes; ++i) line += "5a ";
  return line;
}

const std::vector<int32_t> kToLinkOpen{1, 2};
const std::vector<int32_t> kStoppedAt3{1, 2, 3, -1};
const std::vector<int32_t> kStoppedAt4{1, 2, 3, 4, -1};
const std::vector<int32_t> kTracking{1, 2, 3, 4, 9};
const std::vector<int32_t> kStoppedCalibrating{1, 2, 3, 4, 5, -1};
const std::vector<int32_t> kCalibrated{1, 2, 3, 4, 5, 9};

// Bounds: a reply wait gives up after 32 polls of 77 ms (2.5 s) and the
// reset sequence then takes 3 s to drain (5.5 s); a pulled board ends through
// the reader's failed read (100 ms) and the stop routine's 300 ms signal.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    StartUp, HidFaultMatrix,
    ::testing::Values(
        // Type check: no reply twice (a reset between the tries) ends quietly and keeps the status.
        FaultRow{"type_silent", Phase::kStartUp, "no-reply:T", kToLinkOpen, true, {"CheckAXType", kExit}, 1, false, 4'200},
        FaultRow{"type_half", Phase::kStartUp, "partial:T:2", kToLinkOpen, true, {"CheckAXType", kExit}, 1, false, 4'200},
        FaultRow{"type_garbage", Phase::kStartUp, "garbage:T", kToLinkOpen, true, {"Type read number wrong!"}, 0, false, 300},
        FaultRow{"type_unplug", Phase::kStartUp, "unplug-on:T", {1, 2, -1}, true, {kExit}, 0, false, 500},
        // Identification: waited for; garbage is not checked and becomes the heartbeat byte.
        FaultRow{"identification_silent", Phase::kStartUp, "no-reply:e", kStoppedAt3, true, {kReadError}, 1, false, 5'600},
        FaultRow{"identification_half", Phase::kStartUp, "partial:e:32", kStoppedAt3, true, {kReadError}, 1, false, 5'600},
        FaultRow{"identification_garbage", Phase::kStartUp, "garbage:e", kTracking, false, {Noise("E4 read: ", 64), "DownCal=1,  3  5  d ee \n", kRunning}, 0, true, 5'500},
        FaultRow{"identification_unplug", Phase::kStartUp, "unplug-on:e", kStoppedAt3, true, {kExit}, 0, false, 500},
        // Calibration download: a bad block is only reported; tracking starts with empty tables.
        FaultRow{"download_silent", Phase::kStartUp, "no-reply:d", kStoppedAt4, true, {kReadError}, 1, false, 5'600},
        FaultRow{"download_half", Phase::kStartUp, "partial:d:128", kStoppedAt4, true, {kReadError}, 1, false, 5'600},
        FaultRow{"download_garbage", Phase::kStartUp, "garbage:d", kTracking, false, {"3", Noise("", 255), "DownCAL: checksum error", "DownCal=0, 5a 5a 5a 5a \n", "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n", kRunning}, 0, true, 800},
        FaultRow{"download_unplug", Phase::kStartUp, "unplug-on:d", kStoppedAt4, true, {kExit}, 0, false, 500},
        // Outline: its first reply is waited for. A garbled one skips the frame the board
        // still expects, so the board takes the run command as frame data and stays held:
        // the driver tracks a silent board until the supervisor's watchdog restarts it.
        FaultRow{"outline_silent", Phase::kStartUp, "no-reply:g", kStoppedAt4, true, {"SBD0 ------- ", kReadError}, 1, false, 5'600},
        FaultRow{"outline_half", Phase::kStartUp, "partial:g:1", kStoppedAt4, true, {"SBD0 ------- ", kReadError}, 1, false, 5'600},
        FaultRow{"outline_garbage", Phase::kStartUp, "garbage:g", kTracking, false, {"SBD0 ------- ", kRunning}, 0, false, 300},
        FaultRow{"outline_unplug", Phase::kStartUp, "unplug-on:g", kStoppedAt4, true, {kExit}, 0, false, 500},
        // The run command that ends start-up is not answered: the driver cannot tell
        // a held board from a dark one and tracks on; the supervisor's watchdog notices.
        FaultRow{"run_silent", Phase::kStartUp, "no-reply:r@1", kTracking, false, {"Run>", kRunning}, 0, false, 300}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Calibration, HidFaultMatrix,
    ::testing::Values(
        // The light test's run command (the second 'r'): its answer is the stream of 50 bytes.
        FaultRow{"light_test_silent", Phase::kCalibration, "no-reply:r@2", kStoppedCalibrating, true, {"Run>", kReadError}, 1, false, 6'200},
        FaultRow{"light_test_half", Phase::kCalibration, "partial:r@2:25", kStoppedCalibrating, true, {"Run>", kReadError}, 1, false, 6'200},
        // Noise is light: the background is detected again and the run goes on.
        FaultRow{"light_test_garbage", Phase::kCalibration, "garbage:r@2", kCalibrated, false, {"Light detected!", "Light present!", "DX system ", "UpCal =1", kRunning}, 0, true, 24'500},
        FaultRow{"light_test_unplug", Phase::kCalibration, "unplug-on:r@2", kStoppedCalibrating, true, {kExit}, 0, false, 500},
        // Calibration upload: one reply byte, so "half" is silence.
        FaultRow{"upload_silent", Phase::kCalibration, "no-reply:v", kStoppedCalibrating, true, {kReadError}, 1, false, 6'800},
        FaultRow{"upload_garbage", Phase::kCalibration, "garbage:v", kCalibrated, false, {"nRead=1: tB[0]=5a", "UpCAL error", "UpCal =0", "11 11 11 11", kRunning}, 0, true, 6'200},
        FaultRow{"upload_unplug", Phase::kCalibration, "unplug-on:v", kStoppedCalibrating, true, {kExit}, 0, false, 500},
        FaultRow{"outline_silent", Phase::kCalibration, "no-reply:g", kStoppedCalibrating, true, {"SBD0 ------- ", kReadError}, 1, false, 5'600},
        FaultRow{"outline_half", Phase::kCalibration, "partial:g:1", kStoppedCalibrating, true, {"SBD0 ------- ", kReadError}, 1, false, 5'600},
        FaultRow{"outline_garbage", Phase::kCalibration, "garbage:g", kCalibrated, false, {"SBD0 ------- ", kRunning}, 0, false, 300},
        FaultRow{"outline_unplug", Phase::kCalibration, "unplug-on:g", kStoppedCalibrating, true, {kExit}, 0, false, 500}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace wb::hiddriver::testing
