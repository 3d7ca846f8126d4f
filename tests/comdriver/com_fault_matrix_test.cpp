// ZelvoCom against a board that fails at one exchange: for every command of
// start-up and of a calibration run that waits for a reply, the board falls
// silent, answers half, answers garbage or is pulled out as the command
// arrives. Each row states the driver's reaction: the `preMode` steps, the
// log lines, whether it writes its link-loss filler, the end (always code 0)
// or the tracking it goes on with, and how long it may take.
#include <gtest/gtest.h>

#include "sim/receiver/board_faults.h"
#include "sim/receiver/pen_script.h"
#include "tests/support/com_sim_fixture.h"

namespace wb::comdriver::testing {
namespace {

using drivers::testing::InOrder;

constexpr int kPort = 2;
constexpr const char* kTypeWrong = "Type read number wrong!";
constexpr const char* kRunning = "System running ......";
constexpr const char* kLinkLost = "COM port breaking";
constexpr const char* kNoCalibration =
    "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n";
constexpr const char* kNotDetected =
    "Sorry, whiteboard device is not detected.\nPlease check connections and run the program again.";

// Start-up runs on a board with a stored 4 x 3 calibration (so it reaches the
// outline); a calibration run starts on a blank board with CalibF already set.
enum class Phase { kStartUp, kCalibration };

struct FaultRow {
  const char* name;
  Phase phase;
  const char* fault;               // as the receiver tool takes it
  std::vector<int32_t> preModes;   // every value `preMode` takes, the last one kept
  bool ends;                       // otherwise the driver keeps tracking
  std::vector<std::string> lines;  // logged in this order
  bool filler;                     // the link-loss filler goes out before the port is closed
  bool boardStreams;               // while tracking: false when the board swallowed "rr"
  VirtualTime withinMs;            // from the faulted command to the end, or to the last `preMode`
};
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name << " (" << row.fault << ")"; }

class ComFaultSim : public ComSim {
 protected:
  // A person touches each target the calibration screen shows, 300 ms after
  // it appears, for 400 ms.
  void TouchTargetsWhenShown() {
    OpenCalibrationWindow([this](const Report& report) {
      if (report.lParam == 0 || !board) return;
      board->SetScript(receiver::TouchOnTarget(static_cast<double>(report.wParam), static_cast<double>(report.lParam)));
    });
  }
  // The steps so far and the last lines, for a row that went astray.
  std::string Progress() {
    std::string text = "preMode";
    for (const int32_t step : PreModeSteps()) text += " " + std::to_string(step);
    const std::vector<std::string> log = DriverLog();
    text += "; last lines:";
    for (size_t i = log.size() > 6 ? log.size() - 6 : 0; i < log.size(); ++i) text += "\n  " + log[i];
    return text;
  }
  bool Ended() { return DriverEnded() || mainResult.has_value(); }
  // The process's exit code, or what the entry returned to end it.
  std::optional<int> ExitCode() { return DriverEnded() ? DriverExitCode() : mainResult; }
  VirtualTime FaultedCommandAt(const receiver::CommandFault& fault) {
    uint32_t seen = 0;
    for (const receiver::CommandRecord& record : board->Board().Commands()) {
      if (record.command == fault.command && ++seen == fault.firstArrival) return record.at;
    }
    ADD_FAILURE() << "the faulted command never came";
    return 0;
  }
  bool FillerWritten(VirtualTime since) {
    size_t fillers = 0;
    for (const wb::sim::HostWrite& write : ports.WritesTo(kPort)) {
      fillers += write.at >= since && write.bytes == std::vector<uint8_t>(10, 'o');
    }
    return fillers == 50;
  }

  std::shared_ptr<SerialReceiver> board;
};

class ComFaultMatrix : public ComFaultSim, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(ComFaultMatrix, ReactsAsStated) {
  const FaultRow& row = GetParam();
  receiver::BoardConfig config;
  if (row.phase == Phase::kStartUp) {
    config.calibration = receiver::GridCalibrationBlock(receiver::CameraModel(receiver::CameraOf(config)), 4, 3, 5);
  }
  std::string error;
  ASSERT_TRUE(receiver::ApplyFault(row.fault, config, error)) << error;
  const receiver::CommandFault fault = config.faults.commandFaults.at(0);
  shared::SharedBlock& block = HoldSharedBlock();
  TouchTargetsWhenShown();
  if (row.phase == Phase::kCalibration) {
    block.SetGrid(3, 3, 5);
    block.SetCalibF(1);
  }
  board = AttachReceiver(kPort, config);
  WatchPreMode();
  StartDriver();
  ASSERT_TRUE(RunUntil([&] { return Ended() || (!row.ends && PreModeSteps() == row.preModes); }, 60'000))
      << "neither ended nor reached the last status; " << Progress();
  const VirtualTime faulted = FaultedCommandAt(fault);
  const VirtualTime took = kernel.Now() - faulted;
  RecordProperty("virtual_ms", std::to_string(took));

  EXPECT_LE(took, row.withinMs);
  if (row.ends) {
    EXPECT_EQ(PreModeSteps(), row.preModes);
    EXPECT_EQ(ExitCode(), 0);
  } else {
    kernel.RunFor(2'000);
    EXPECT_FALSE(Ended());
    EXPECT_EQ(PreModeSteps(), row.preModes);
    EXPECT_EQ(board->Board().Streaming(), row.boardStreams);
  }
  EXPECT_TRUE(InOrder(DriverLog(), row.lines));
  EXPECT_EQ(FillerWritten(faulted), row.filler);
}

const std::vector<int32_t> kNotFound{1, -1};
const std::vector<int32_t> kToPortFound{1, 2};
const std::vector<int32_t> kTracking{1, 2, 3, 4, 9};
const std::vector<int32_t> kLostWhileTracking{1, 2, 3, 4, 9, -1};
const std::vector<int32_t> kLostCalibrating{1, 2, 3, 4, 9, 5, -1};
const std::vector<int32_t> kCalibrated{1, 2, 3, 4, 9, 5, 9};
const std::vector<int32_t> kLostAfterCalibrating{1, 2, 3, 4, 9, 5, 9, -1};

// Bounds: ZelvoCom waits for no reply longer than a read's time-outs
// (200 ms + 5 ms a byte); a board that is gone, or held because it took
// the run command for the end of a data block, is noticed by the read loop
// after 52 empty reads (about 11 s), and the filler takes another 0.5 s.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    StartUp, ComFaultMatrix,
    ::testing::Values(
        // The probe's run command: nothing streams on the port, so no receiver is found.
        FaultRow{"probe_silent", Phase::kStartUp, "no-reply:r@1", kNotFound, true, {"Run, readN=0", "-6", kNotDetected}, false, false, 2'000},
        FaultRow{"probe_half", Phase::kStartUp, "partial:r@1:5", kNotFound, true, {"Run, readN=5", "-6", kNotDetected}, false, false, 2'000},
        // Twenty noise bytes are a stream: the port is taken and the rest goes well.
        FaultRow{"probe_garbage", Phase::kStartUp, "garbage:r@1", kTracking, false, {"Run, readN=20", "Device is detected on COM2. \n", kRunning}, false, true, 8'500},
        FaultRow{"probe_unplug", Phase::kStartUp, "unplug-on:r@1", kNotFound, true, {"Run, readN=0", "-6", kNotDetected}, false, false, 2'000},
        // Type check: anything but a well-formed listed type ends the driver with the box.
        FaultRow{"type_silent", Phase::kStartUp, "no-reply:T", kToPortFound, true, {"ReadN=0:  0  0  0  0", kTypeWrong}, false, false, 600},
        FaultRow{"type_half", Phase::kStartUp, "partial:T:2", kToPortFound, true, {"ReadN=2: 41 10  0  0", kTypeWrong}, false, false, 600},
        FaultRow{"type_garbage", Phase::kStartUp, "garbage:T", kToPortFound, true, {"ReadN=4: 5a 5a 5a 5a", kTypeWrong}, false, false, 400},
        FaultRow{"type_unplug", Phase::kStartUp, "unplug-on:T", kToPortFound, true, {"ReadN=0:  0  0  0  0", kTypeWrong}, false, false, 600},
        // Identification: two tries, then the driver goes on without it.
        FaultRow{"identification_silent", Phase::kStartUp, "no-reply:e", kTracking, false, {"DownE4 error!", kRunning}, false, true, 7'500},
        FaultRow{"identification_half", Phase::kStartUp, "partial:e:32", kTracking, false, {"DownE4 error!", kRunning}, false, true, 7'500},
        FaultRow{"identification_garbage", Phase::kStartUp, "garbage:e", kTracking, false, {"DownE4 error!", "ENC=5a 5a 5a 5a 5a 5a 5a 5a 5a 5a dG=5a dR=5a dC=5a", kRunning}, false, true, 6'500},
        FaultRow{"identification_unplug", Phase::kStartUp, "unplug-on:e", kLostWhileTracking, true, {"DownE4 error!", kNoCalibration, kRunning, kLinkLost}, true, false, 21'000},
        // Camera registers from cam.dat: their answers are only logged.
        FaultRow{"camera_silent", Phase::kStartUp, "no-reply:c", kTracking, false, {"Cam: 35  0 18", kRunning}, false, true, 5'000},
        FaultRow{"camera_half", Phase::kStartUp, "partial:c:1", kTracking, false, {"Cam: 35  0 18", "35  0  0", kRunning}, false, true, 5'000},
        FaultRow{"camera_garbage", Phase::kStartUp, "garbage:c", kTracking, false, {"5a 5a 5a", kRunning}, false, true, 5'000},
        FaultRow{"camera_unplug", Phase::kStartUp, "unplug-on:c", kLostWhileTracking, true, {kNoCalibration, kRunning, kLinkLost}, true, false, 18'000},
        // Calibration download: a short or bad block leaves the tables empty.
        FaultRow{"download_silent", Phase::kStartUp, "no-reply:d", kTracking, false, {"DownCAL Read 0:  0  0  0  0\n", "DownCal=0,  0  0  0  0 \n", kNoCalibration, kRunning}, false, true, 3'000},
        // Half a block still holds the header and every word of a 4 x 3 grid: the
        // parse alone decides, so the calibration is used.
        FaultRow{"download_half", Phase::kStartUp, "partial:d:128", kTracking, false, {"DownCAL Read 128:  3  5  d ee\n", "DownCal=0,  3  5  d ee \n", "Type_Main=41, SBD_R=4", kRunning}, false, true, 3'000},
        FaultRow{"download_garbage", Phase::kStartUp, "garbage:d", kTracking, false, {"DownCAL Read 256: 5a 5a 5a 5a\n", "DownCal=0, 5a 5a 5a 5a \n", kNoCalibration, kRunning}, false, true, 1'500},
        FaultRow{"download_unplug", Phase::kStartUp, "unplug-on:d", kLostWhileTracking, true, {kNoCalibration, kRunning, kLinkLost}, true, false, 15'000},
        // Outline: without its first reply the frame is not sent, but the board still
        // waits for it and swallows the run command; the read loop then finds the link lost.
        FaultRow{"outline_silent", Phase::kStartUp, "no-reply:g", kLostWhileTracking, true, {kRunning, kLinkLost}, true, false, 14'000},
        FaultRow{"outline_half", Phase::kStartUp, "partial:g:1", kTracking, false, {"Type_Main=41, SBD_R=4", "1: 11  0  0  0", kRunning}, false, true, 3'000},
        FaultRow{"outline_garbage", Phase::kStartUp, "garbage:g", kLostWhileTracking, true, {kRunning, kLinkLost}, true, false, 14'000},
        FaultRow{"outline_unplug", Phase::kStartUp, "unplug-on:g", kLostWhileTracking, true, {kRunning, kLinkLost}, true, false, 14'000},
        // The closing "rr" is not answered: the board stays held and the read loop gives up.
        FaultRow{"run_silent", Phase::kStartUp, "no-reply:r@2-3", kLostWhileTracking, true, {kRunning, kLinkLost}, true, false, 13'000}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calibration, ComFaultMatrix,
                         ::testing::Values(
                             // The light test's "rr" (the fourth and fifth 'r'): its answer is the stream of 20 bytes.
                             FaultRow{"light_test_silent", Phase::kCalibration, "no-reply:r@4-5", kLostCalibrating, true, {"Detect: Flush:", kLinkLost}, true, false, 13'000},
                             FaultRow{"light_test_half", Phase::kCalibration, "partial:r@4:10", kLostCalibrating, true, {"Detect: Flush:", kLinkLost}, true, false, 13'000},
        // Noise is light: the background is detected again and the run goes on.
        FaultRow{"light_test_garbage", Phase::kCalibration, "garbage:r@4", kCalibrated, false, {"Light detected!", "DoABD_Epson_ES, not FBD", "UpCal =1\n", kRunning}, false, true, 21'000},
        FaultRow{"light_test_unplug", Phase::kCalibration, "unplug-on:r@4", kLostCalibrating, true, {"Detect: Flush:", kLinkLost}, true, false, 13'000},
                             // Calibration upload: its one reply byte is logged, not tested.
                             FaultRow{"upload_silent", Phase::kCalibration, "no-reply:v", kCalibrated, false, {"UpCal: <  0\n", "UpCal =1\n", kRunning}, false, true, 3'000},
                             FaultRow{"upload_garbage", Phase::kCalibration, "garbage:v", kCalibrated, false, {"UpCal: < 5a\n", "UpCal =1\n", kRunning}, false, true, 3'000},
                             FaultRow{"upload_unplug", Phase::kCalibration, "unplug-on:v", kLostAfterCalibrating, true, {kRunning, kLinkLost}, true, false, 15'000},
                             FaultRow{"outline_silent", Phase::kCalibration, "no-reply:g", kLostAfterCalibrating, true, {kRunning, kLinkLost}, true, false, 14'000},
                             FaultRow{"outline_half", Phase::kCalibration, "partial:g:1", kCalibrated, false, {"1: 11  0  0  0", kRunning}, false, true, 3'000},
                             FaultRow{"outline_garbage", Phase::kCalibration, "garbage:g", kLostAfterCalibrating, true, {kRunning, kLinkLost}, true, false, 14'000},
                             FaultRow{"outline_unplug", Phase::kCalibration, "unplug-on:g", kLostAfterCalibrating, true, {kRunning, kLinkLost}, true, false, 14'000}),
                         [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The same path as the noise row with a real cause: stray light on a board of
// type 0x41 at the start of a calibration. The background detect leaves the
// board running, yet the run goes on to its targets and ends.
TEST_F(ComFaultSim, StrayLightAtTheStartOfACalibrationIsDetectedAwayAndTheRunEnds) {
  shared::SharedBlock& block = HoldSharedBlock();
  TouchTargetsWhenShown();
  block.SetGrid(3, 3, 5);
  block.SetCalibF(1);
  board = AttachReceiver(kPort);
  board->Board().SetStrayLight(receiver::ScreenPoint{900, 100});
  WatchPreMode();
  StartDriver();
  ASSERT_TRUE(RunUntil([&] { return PreModeSteps() == std::vector<int32_t>{1, 2, 3, 4, 9, 5, 9}; }, 60'000))
      << Progress();
  kernel.RunFor(500);

  EXPECT_TRUE(InOrder(DriverLog(), {"Light detected!", "DoABD_Epson_ES, not FBD", "UpCal =1\n", kRunning}));
  EXPECT_FALSE(board->Board().StrayLight());
  EXPECT_TRUE(link::BlockChecksumHolds(board->Board().StoredCalibration()));
  EXPECT_NE(board->Board().StoredCalibration(), receiver::BlankCalibrationBlock());
}

}  // namespace
}  // namespace wb::comdriver::testing
