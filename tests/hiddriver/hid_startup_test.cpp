// ZelvoHID from its start to tracking: the commands the board receives, the
// status steps, the log, and what a board without a calibration leads to.
#include <gtest/gtest.h>

#include "link/board_formats.h"
#include "tests/support/hid_sim_fixture.h"

namespace wb::hiddriver::testing {
namespace {

// With a stored calibration, start-up steps preMode through 1, 2, 3, 4 and 9, and sends every
// command including the outline.
TEST_F(HidSim, StartsWithAStoredCalibrationAndTracks) {
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));

  // Reset, type, identification, hold, download, outline, run.
  EXPECT_EQ(CommandLetters(), "RpTpeppdgr");
  EXPECT_EQ(PreModeSteps(), (std::vector<int32_t>{1, 2, 3, 4, 9}));
  // Checkpoints that the log must show in this order, from opening the data file to running.
  EXPECT_TRUE(InOrder(DriverLog(), {"USB: Data file ok.",
                                    "Detected VendorID=2246, ProductID=1",
                                    "Connected!",
                                    "CheckAXType",
                                    "<Hold ",
                                    "Hlod>\n",
                                    "Type=41 10",
                                    "Features: Type=41",
                                    "Type=41 Ver=10 - 342/600  3/1",
                                    "DownE4",
                                    "1",
                                    "2",
                                    "3",
                                    " channel B   RefNxB=4, RefNyB=3, sideSpace=5, dispT=1.300000",
                                    "DownCal=1,  3  5  d ee \n",
                                    "RefNx=4, RefNy=3, space=5",
                                    "11",
                                    "12",
                                    "13",
                                    "14",
                                    "SBD0 ------- ",
                                    "Type_Main=41, SBD_R=4",
                                    "To read 4: ",
                                    "11 11 11 11",
                                    "<Run ",
                                    "Run>",
                                    "System running ......"}));
  // A good calibration prints only this line to standard output; the blank board below prints the
  // warning text instead.
  EXPECT_EQ(StandardOutput(), (std::vector<std::string>{"Channel ok\n"}));
  EXPECT_TRUE(board->Board().Outline().has_value()) << "the board accepted the outline";
  EXPECT_TRUE(board->Board().Streaming());
  EXPECT_EQ(Block().DriverLiveness(), 1);

  // Identification bytes 1..5 and the board-present value from byte 0.
  const auto& id = board->Board().Config().identification;
  // Byte 0 of the identification becomes the present byte; the loop compares block bytes
  // kBoardIdBytes+0..4 with identification bytes 1..5.
  EXPECT_EQ(Block().BoardPresentByte(), id[0]);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Block().ReadByte(shared::offset::kBoardIdBytes + i), id[i + 1]);
}

// 600 bytes at three per 15 ms tick take 200 ticks, which is 3000 ms; adding 200 ms gives a window
// of 3200 to 3230 ms between 'R' and 'p'.
TEST_F(HidSim, ResetSequenceTakesThreeSecondsOfSendTicks) {
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));

  // 600 bytes at three per 15 ms tick: the worker's next command ('p' of the
  // type check, 200 ms after the drain) follows the 'R' by about 3.2 s.
  const VirtualTime reset = *CommandAt('R');
  const VirtualTime hold = *CommandAt('p');
  EXPECT_GE(hold - reset, 3000u + 200u);
  EXPECT_LE(hold - reset, 3000u + 200u + 2 * 15u);
  ASSERT_EQ(board->Board().Commands().front().command, 'R');
  // A single 'R' record carries all 600 bytes: the letter plus 599 filler bytes.
  EXPECT_EQ(board->Board().Commands().front().data.size(), 599u) << "'R' then 599 filler bytes";
}

TEST_F(HidSim, ABlankBoardRunsOnEmptyTablesUntilCalibrated) {
  HoldSharedBlock();
  // With no config, the board has no calibration.
  PlugReceiver();  // never calibrated: 255 filler bytes
  // The press comes at 12 s of virtual time, after tracking has started.
  board->SetScript(receiver::PenScript().Wait(12'000).Press(500, 400).MoveTo(600, 450, 500).Lift().Build());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));

  const std::string text =
      "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n";
  EXPECT_TRUE(InOrder(DriverLog(), {"refN error!\n", text, "System running ......"}));
  EXPECT_EQ(StandardOutput(), (std::vector<std::string>{text}));
  // Without a calibration the 'g' is skipped, so 'd' goes straight to 'r'.
  EXPECT_EQ(CommandLetters(), "RpTpeppdr") << "no outline without a calibration";
  // The block still receives a 4 x 3 grid, even though the stored one was rejected.
  EXPECT_EQ(Block().RefNx(), 4);
  EXPECT_EQ(Block().RefNy(), 3);

  // The pen is seen, but empty tables put every sample off the screen.
  kernel.RunFor(3'000);
  // Three more seconds of pen movement produce no mouse event, and the driver stays in tracking.
  EXPECT_TRUE(MouseEvents().empty());
  EXPECT_EQ(PreMode(), 9);
}

// No process holds the shared block, so the driver reads config.txt; its CalibF of 1 sends it
// straight into a calibration run at preMode 5, and CalibF is then cleared.
TEST_F(HidSim, StandAloneDriverCalibratesAsConfigTxtAsks) {
  machine.files().AddFile("config.txt", "3 5 1.34 1");  // RefNy 3, sideSpace 5, ratio, CalibF
  ObserveSharedBlock();
  PlugReceiver();
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(5, 30'000));
  EXPECT_TRUE(InOrder(
      DriverLog(), {"Hevrin: can't open data file!", "ZelvoHID running stand alone!", "refN=4,3, sideSpace=5, CalibF=1",
                    "Stop running", "Calibrate a ------------------------\n"}));
  EXPECT_EQ(PreModeSteps(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Block().CalibF(), 0);

  // Without the tray's screen the driver draws its dots; a person touches them.
  const auto targets = receiver::TargetPositions(4, 3, 5, 1024, 768);
  // After 4 s, each target is pressed for 700 ms and then left alone for 900 ms, so the twelve
  // take about 19.2 s.
  receiver::PenScript person;
  person.Wait(4'000);
  for (const auto& target : targets) person.Press(target.x, target.y).Hold(700).Wait(900);
  board->SetScript(person.Build());
  ASSERT_TRUE(RunUntilPreMode(9, 60'000));
  // Two circles are drawn per target, which is 24 for 12 targets.
  EXPECT_EQ(machine.journal().OfKind(JournalEntry::Kind::kCircle).size(), 2 * targets.size());
  // The board now stores a block whose checksum holds and whose first byte is 3.
  EXPECT_TRUE(link::BlockChecksumHolds(board->Board().StoredCalibration()));
  EXPECT_EQ(board->Board().StoredCalibration()[0], 3);
}

struct MissingBlockCase {
  const char* name;
  bool blockTooSmall;  // another program made a block of that name too small for the driver's view
  // The log's opening lines, compared exactly and in this order.
  std::vector<std::string> firstLines;
};
void PrintTo(const MissingBlockCase& c, std::ostream* out) { *out << c.name; }

class WithoutAUsableBlock : public HidSim, public ::testing::WithParamInterface<MissingBlockCase> {};

TEST_P(WithoutAUsableBlock, SaysWhichStepFailedAndRunsStandAlone) {
  const MissingBlockCase& c = GetParam();
  SimOs squatter(machine, "squatter", "C:\\other\\squatter.exe");
  if (c.blockTooSmall) {
    // Creates the driver's block at a quarter of its size, then sleeps forever so the block stays
    // in place.
    squatter.Start([](platform::Os& os) {
      os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize / 4, shared::kBlockProtection);
      for (;;) os.clock.Sleep(60'000);
    });
    // One ms lets the squatter create the block before the driver starts.
    kernel.RunFor(1);
  }
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  // By "Connected!" every line of the failed block set-up has been logged.
  ASSERT_TRUE(RunUntil([this] { return Logged("Connected!"); }, 10'000));
  const std::vector<std::string> log = DriverLog();
  ASSERT_GE(log.size(), c.firstLines.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + c.firstLines.size()), c.firstLines);
  EXPECT_FALSE(Logged("USB: Data file ok."));
  // The squatter never returns, so it is reaped here.
  if (c.blockTooSmall) kernel.Reap(squatter.process());
}

// NoMapping finds no block, so the open step fails and the map step logs too; NoView finds the
// undersized block, so only the map step fails.
INSTANTIATE_TEST_SUITE_P(
    Steps, WithoutAUsableBlock,
    ::testing::Values(
        // Without a mapping the map step fails too, and says so.
        MissingBlockCase{"NoMapping",
                         false,
                         {"Hevrin: can't open data file!", "Hevrin: lpShare=NULL", "ZelvoHID running stand alone!"}},
        MissingBlockCase{"NoView", true, {"Hevrin: lpShare=NULL", "ZelvoHID running stand alone!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidSim, ASecondCopyEndsAtOnceAndLeavesTheBlockAlone) {
  HoldSharedBlock();
  PlugReceiver(receiver::CalibratedBoardConfig());
  StartDriver();
  ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  SimOs second(machine, "second", kDriverPath);
  // Starts at -1, so 0 shows that RunUsbDriver returned inside the second copy within the second.
  int result = -1;
  second.Start([&](platform::Os& os) { result = hiddriver::RunUsbDriver(os); });
  kernel.RunFor(1'000);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(machine.journal().DebugLines("second").empty());
  EXPECT_EQ(PreMode(), 9);
  EXPECT_FALSE(DriverEnded());
  EXPECT_TRUE(board->Board().Streaming()) << "the first copy goes on";
}

// IDs the simulated board reports, the IDs written to the hardware file as hex text, and whether
// the driver should open the board.
struct BoardIdCase {
  const char* name;
  uint16_t vendorId;
  uint16_t productId;
  const char* hwVendor;
  const char* hwProduct;
  bool opened;
};
void PrintTo(const BoardIdCase& c, std::ostream* out) { *out << c.name; }

class HidBoardIds : public HidSim, public ::testing::WithParamInterface<BoardIdCase> {};

TEST_P(HidBoardIds, OnlyAcceptedPairsAreOpened) {
  const BoardIdCase& c = GetParam();
  // The rows write IDs as bare hex digits, for example 0x04B8 as "4b8"; "0" for both appears in
  // the two rows whose IDs are not listed in the file.
  machine.files().AddFile(kHwPath, HwText({.vendorId = c.hwVendor, .productId = c.hwProduct}));
  HoldSharedBlock();
  // Replaces the fixture's board with one that reports the row's IDs.
  board = std::make_shared<UsbReceiver>(kernel, receiver::CalibratedBoardConfig(), c.vendorId, c.productId);
  bus.Plug(board);
  StartDriver();
  if (c.opened) {
    EXPECT_TRUE(RunUntilPreMode(9, 30'000));
    return;
  }
  // A rejected pair ends within 5 s with liveness -1, and the board never receives a command, not
  // even 'R'.
  ASSERT_TRUE(RunUntilDriverEnds(5'000));
  EXPECT_EQ(PreMode(), -1);
  EXPECT_EQ(Block().DriverLiveness(), -1);
  EXPECT_EQ(DriverLog().back(), "ZelvoHID Exit");
  EXPECT_EQ(DriverExitCode(), 0);
  EXPECT_TRUE(board->Board().Commands().empty());
}

// 0x10C4/0x0001 is opened with nothing named in the file, while 0x10C4/0x0002 is not; pairs named
// in the file are opened.
INSTANTIATE_TEST_SUITE_P(Pairs, HidBoardIds,
                         ::testing::Values(BoardIdCase{"built_in_silicon_labs", 0x10C4, 0x0001, "0", "0", true},
                                           BoardIdCase{"other_product_not_named", 0x10C4, 0x0002, "0", "0", false},
                                           BoardIdCase{"pair_named_in_hw_txt", 0x04B8, 0x0001, "4b8", "1", true},
                                           BoardIdCase{"second_product_of_the_vendor", 0x2246, 0x0005, "2246", "5",
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::hiddriver::testing
