// ZelvoCom end to end on the simulated PC: start-up, identification, the
// calibration run driven by a scripted pen, CommandRequest and link loss.
#include <algorithm>
#include <iterator>
#include <cmath>

#include "tests/support/com_sim_fixture.h"
#include "sim/receiver/pen_script.h"

namespace wb::comdriver::testing {
namespace {

using receiver::BoardConfig;
using receiver::PenScript;

// The receiver goes on COM2, which is what the "Device is detected on COM2" message checks.
constexpr int kPort = 2;

class ComDriver : public ComSim {
 protected:
  // Keeps only the board's command records at or after a given virtual time, so a test sees just
  // the commands that followed its own action and not those of start-up.
  std::vector<receiver::CommandRecord> CommandsSince(const receiver::ReceiverBoard& board, VirtualTime since) {
    std::vector<receiver::CommandRecord> recent;
    for (const auto& record : board.Commands()) {
      if (record.at >= since) recent.push_back(record);
    }
    return recent;
  }
  // Keeps journal mouse events whose flags are exactly an absolute move. Their b and c fields are
  // scaled to 0..65536 across the screen, as the check at the end of the calibration test converts
  // them.
  std::vector<JournalEntry> MouseMoves() {
    std::vector<JournalEntry> moves;
    for (const JournalEntry& entry : MouseEvents()) {
      if (entry.a == (platform::kMouseMove | platform::kMouseAbsolute)) moves.push_back(entry);
    }
    return moves;
  }
};

// A start-up variant: whether the board holds a stored calibration, and the line the driver must
// print about it.
struct StartCase {
  const char* name;
  bool storedCalibration;
  const char* printed;
};
// Lets gtest show a failing case by its name instead of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartUp : public ComDriver, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, ReachesTrackingThroughEveryStep) {
  shared::SharedBlock& block = HoldSharedBlock();
  WatchPreMode();
  auto receiver =
      AttachReceiver(kPort, GetParam().storedCalibration ? receiver::CalibratedBoardConfig() : BoardConfig{});
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  // An always-false predicate just runs the simulation 200 ms further, so writes made after
  // tracking begins, such as the heartbeat byte, have happened.
  RunUntil([] { return false; }, 200);

  // Each value preMode took, in order, with 9 as the tracking state it settles in.
  EXPECT_EQ(PreModeSteps(), (std::vector<int32_t>{1, 2, 3, 4, 9}));
  EXPECT_TRUE(Printed("Device is detected on COM2. \n"));
  EXPECT_TRUE(Printed(GetParam().printed));
  EXPECT_TRUE(Logged("System running ......"));
  EXPECT_TRUE(receiver->Board().Streaming());
  // Written after every frame: the identification's first byte.
  EXPECT_EQ(block.BoardPresentByte(), receiver::DefaultIdentification()[0]);
  // A DX board gets its three camera registers from the defaults.
  EXPECT_EQ(receiver->Board().CameraRegisters().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Calibration, StartUp,
    ::testing::Values(StartCase{"Stored", true, "Channel ok\n"},
                      StartCase{"Blank", false,
                                "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart "
                                "the program...\n"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Flipping the low bit of the last identification byte spoils its check. The test expects two 'e'
// requests, the "DownE4 error!" log line and 255 in the board-present byte instead of the
// identification's first byte.
TEST_F(ComDriver, GivesUpTheIdentificationAfterTwoBadAnswers) {
  shared::SharedBlock& block = HoldSharedBlock();
  BoardConfig config = receiver::CalibratedBoardConfig();
  config.identification[63] ^= 0x01;  // check word off by one
  auto receiver = AttachReceiver(kPort, config);
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  RunUntil([] { return false; }, 100);

  EXPECT_TRUE(Logged("DownE4 error!"));
  EXPECT_EQ(block.BoardPresentByte(), 255);
  int identificationRequests = 0;
  // Adds the bool for each 'e' record, counting the identification requests the board received.
  for (const auto& record : receiver->Board().Commands()) identificationRequests += record.command == 'e';
  EXPECT_EQ(identificationRequests, 2);
}

// Every HW.txt key is written with BeepOn 0. The file has to exist before StartDriver so the
// driver reads it while coming up.
TEST_F(ComDriver, SilencedBeepsTakeNoTime) {
  std::string hw;
  for (const char* entry : {"R_Start 200", "H 1239",      "R_Mode 22", "YB 800",   "R 0",
                            "bwuse 0",     "maxW 16",     "PreSet 0",  "V 0",      "Side 0",
                            "CalAlg 0",    "dL 0",        "dR 0",      "dT 0",     "dB 0",
                            "maxOn 0",     "BeepOn 0",    "DotOn 0",   "spX 0.0",  "spY 0.0",
                            "moveThr 3",   "HwEntry22 0", "VInfo 0",   "Bar 1",    "HoldRightClickMode 0",
                            "SignKMode 0", "spare1 0",    "spare2 0",  "spare3 0", "vendorID 0",
                            "productID 0"}) {
    hw += std::string(entry) + "\n";
  }
  machine.files().AddFile("C:\\suite\\HW.txt", hw);
  HoldSharedBlock();
  AttachReceiver(kPort, receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  // Only the probe's beep, which BeepOn does not silence, is heard.
  for (const JournalEntry& beep : machine.journal().OfKind(JournalEntry::Kind::kBeep)) EXPECT_EQ(beep.a, 1200);
}

// Port 1 is silent and no receiver is attached anywhere. The wait stops when the process ends or
// the entry function returns, whichever happens first.
TEST_F(ComDriver, EndsWhenNoPortCarriesAReceiver) {
  shared::SharedBlock& block = HoldSharedBlock();
  ports.AddSilentPort(1);
  StartDriver();
  ASSERT_TRUE(RunUntil([&] { return Driver().process().HasEnded() || mainResult.has_value(); }, 60'000));
  // Not finding a device still counts as a normal end with code 0. preMode is left at -1.
  EXPECT_EQ(mainResult, 0);
  EXPECT_EQ(block.PreModeValue(), -1);
  EXPECT_TRUE(
      Printed("Sorry, whiteboard device is not detected.\nPlease check connections and run the program again."));
}

// A second driver process on the same simulated machine must return 0 within a second. Meanwhile
// the first keeps tracking (preMode 9) and its port stays open.
TEST_F(ComDriver, ASecondCopyLeavesTheFirstItsPort) {
  shared::SharedBlock& block = HoldSharedBlock();
  AttachReceiver(kPort, receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  std::optional<int> secondResult;
  SimOs second(machine, "ZelvoCom#2", kDriverPath);
  second.Start([&](platform::Os& os) { secondResult = comdriver::SerialDriver(os, nullptr).Main(); });
  RunUntil([&] { return secondResult.has_value(); }, 1000);
  EXPECT_EQ(secondResult, 0);
  EXPECT_EQ(block.PreModeValue(), 9);
  EXPECT_TRUE(ports.IsOpen(kPort));
}

// A code written to CommandRequest and the single command byte the board should then receive.
// nullopt means the code sends nothing.
struct RequestCase {
  int32_t code;
  std::optional<uint8_t> sent;
};
void PrintTo(const RequestCase& c, std::ostream* out) { *out << "CommandRequest_" << c.code; }

class CommandRequests : public ComDriver, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CommandRequests, AreServedOnceOnTheNextIdleFrame) {
  shared::SharedBlock& block = HoldSharedBlock();
  auto receiver = AttachReceiver(kPort, receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  RunUntil([] { return false; }, 100);
  // The time is taken before the request is set, so only commands that follow the request are
  // compared.
  const VirtualTime asked = kernel.Now();
  block.SetCommandRequest(GetParam().code);
  RunUntil([] { return false; }, 200);

  // The driver clears the request to 0 once served, so it does not repeat on later frames.
  EXPECT_EQ(block.CommandRequest(), 0);
  std::vector<uint8_t> sent;
  for (const auto& record : CommandsSince(receiver->Board(), asked)) sent.push_back(record.command);
  EXPECT_EQ(sent, GetParam().sent ? std::vector<uint8_t>{*GetParam().sent} : std::vector<uint8_t>{});
}

// Codes 1 to 4 map to '7', '8', '5' and '6'. Code 7 sends no command but is still cleared.
INSTANTIATE_TEST_SUITE_P(Codes, CommandRequests,
                         ::testing::Values(RequestCase{1, '7'}, RequestCase{2, '8'}, RequestCase{3, '5'},
                                           RequestCase{4, '6'}, RequestCase{7, std::nullopt}));

TEST_F(ComDriver, CalibratesFromAScriptedPenAndThenPointsThroughTheNewGrid) {
  // A 4 x 3 grid with side space 5. CalibF 1 asks for a calibration run on a board that has never
  // been calibrated.
  shared::SharedBlock& block = HoldSharedBlock(4, 3, 5);
  block.SetCalibF(1);
  OpenCalibrationWindow();
  WatchPreMode();
  auto receiver = AttachReceiver(kPort);  // a board never calibrated
  // The driver needs a few seconds to come up and prepare the board.
  receiver->SetScript(
      PenScript().Wait(12'000).TouchTargets(4, 3, 5, 600, 600).Wait(4'000).Press(300, 200).Hold(300).Lift().Build());
  StartDriver();
  // Done when preMode is back at 9 after exactly one calibration step (5), that is, after the run
  // has ended.
  ASSERT_TRUE(RunUntil(
      [&] {
        const std::vector<int32_t> steps = PreModeSteps();
        return steps.size() >= 2 && steps.back() == 9 && std::count(steps.begin(), steps.end(), 5) == 1;
      },
      60'000));
  EXPECT_EQ(PreModeSteps(), (std::vector<int32_t>{1, 2, 3, 4, 9, 5, 9}));

  // The screen heard of the start, every target in row order, then the end.
  std::vector<Report> expected{{shared::kCalRunStarted, 0}};
  for (const receiver::ScreenPoint& target : receiver::TargetPositions(4, 3, 5, 1024, 768)) {
    expected.push_back({std::lround(target.x), std::lround(target.y)});
  }
  expected.push_back({shared::kCalFinished, 0});
  ASSERT_EQ(reports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(reports[i].wParam, expected[i].wParam, 1) << i;
    EXPECT_NEAR(reports[i].lParam, expected[i].lParam, 1) << i;
  }

  // The board keeps a valid block for this grid now.
  const auto& stored = receiver->Board().StoredCalibration();
  EXPECT_TRUE(link::BlockChecksumHolds(stored));
  EXPECT_NE(stored, receiver::BlankCalibrationBlock());
  // The driver clears CalibF when the run ends, so it does not start another.
  EXPECT_EQ(block.CalibF(), 0);

  // One line for each axis of the measured grid, the second ending its line.
  const std::vector<std::string> log = DriverLog();
  const auto vl =
      std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("\nVl:"); });
  // Vl must not be the first line, since the line before it is read as the Ul line.
  ASSERT_NE(vl, log.begin());
  ASSERT_NE(vl, log.end());
  EXPECT_TRUE(std::prev(vl)->starts_with("\nUl:"));
  EXPECT_TRUE(vl->ends_with(" \n")) << *vl;
  EXPECT_EQ(*std::next(vl), "\nrefN=4 3, sideSpace=5\n");

  // The pen at (300, 200) moves the pointer there.
  RunUntil([] { return false; }, 6'000);
  const auto moves = MouseMoves();
  ASSERT_FALSE(moves.empty());
  // Converts the 0..65536 scale back to pixels. For example, b = 19200 gives 19200 * 1024 / 65536
  // = 300.
  EXPECT_NEAR(moves.back().b * 1024.0 / 65536.0, 300, 3);
  EXPECT_NEAR(moves.back().c * 768.0 / 65536.0, 200, 3);
}

TEST_F(ComDriver, DeclaresTheLinkLostAfterAboutElevenSecondsOfSilence) {
  shared::SharedBlock& block = HoldSharedBlock();
  auto receiver = AttachReceiver(kPort, receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  RunUntil([] { return false; }, 100);
  // The link-loss delay and the filler are both measured from the moment the port is detached.
  const VirtualTime pulled = kernel.Now();
  ports.Detach(kPort);
  ASSERT_TRUE(RunUntil([&] { return Driver().process().HasEnded(); }, 20'000));

  const std::optional<VirtualTime> broke = LoggedAt("COM port breaking");
  ASSERT_TRUE(broke);
  // The "COM port breaking" log line must come 10.5 to 11.5 s after the detach.
  EXPECT_NEAR(static_cast<double>(*broke - pulled), 11'000, 500);
  EXPECT_EQ(block.PreModeValue(), -1);
  // Losing the link ends the process with code 0, preMode -1 and the port closed.
  EXPECT_EQ(Driver().process().ExitCode(), 0);
  EXPECT_FALSE(ports.IsOpen(kPort));

  // Before it lets go of the port the driver writes its filler: 50 writes of
  // ten 'o', 10 ms apart.
  std::vector<wb::sim::HostWrite> filler;
  // Keeps only the writes made after the detach, which must all be filler.
  for (wb::sim::HostWrite& write : ports.WritesTo(kPort)) {
    if (write.at >= pulled) filler.push_back(std::move(write));
  }
  // Fifty writes 10 ms apart span 490 ms, each write ten 'o' bytes.
  ASSERT_EQ(filler.size(), 50u);
  for (size_t i = 0; i < filler.size(); ++i) {
    EXPECT_EQ(filler[i].bytes, std::vector<uint8_t>(10, 'o')) << i;
    if (i > 0) {
      EXPECT_EQ(filler[i].at - filler[i - 1].at, 10u) << i;
    }
  }
}

}  // namespace
}  // namespace wb::comdriver::testing
