// Every text ZelvoCom shows, written out here letter for letter: its debug
// lines, what it writes to standard output, its message boxes, and the names
// it finds other programs by. Each row runs ZelvoCom through a scenario on
// the simulated PC and looks for its texts in what the program really wrote.
#include <gtest/gtest.h>

#include "sim/receiver/pen_script.h"
#include "tests/support/com_sim_fixture.h"
#include "tests/support/hw_text.h"
#include "tests/support/literal_lines.h"

namespace wb::comdriver::testing {
namespace {

using hiddriver::testing::HwOptions;
using hiddriver::testing::HwText;
using wb::sim::SerialCall;
using wb::testing::CalibrationBlock;
using wb::testing::HexBytes;
using wb::testing::Line;
using wb::testing::LinesInOrder;
using wb::testing::Repeat;

// The constructor writes this file for every row. kNoHwTxt removes it, and kGestures writes it
// again with signKMode 1.
constexpr const char* kHwPath = "C:\\suite\\HW.txt";
// COM2 is where every scenario but kNoReceiver attaches the board, so the probe first logs COM1 as
// absent ("hComm<=0") and then finds the board here.
constexpr int kPort = 2;

// A board calibrated on 4 x 3 targets, margin 5: Ul 200, 400, 600, 800 along
// each row and Vl 200, 400, 600 down the rows (words of 65 per unit).
const std::array<uint8_t, 256> kStoredBlock =
    CalibrationBlock(3, 5, 13, {13000, 26000, 39000, 52000, 13000, 26000, 39000, 52000, 13000, 26000, 39000, 52000},
                     {13000, 13000, 13000, 13000, 26000, 26000, 26000, 26000, 39000, 39000, 39000, 39000});

// Every byte the same: 0xFF is the blank block the driver accepts; other
// values fail the check word.
receiver::IdentificationBytes Identification(uint8_t every) {
  receiver::IdentificationBytes bytes;
  // kBlankBoard passes 0x21, which is why its expected "ENC=" line shows 21 for every byte.
  bytes.fill(every);
  return bytes;
}

// Run maps each value to its setup, and each row names exactly one value.
enum class Scenario {
  kStoredCalibration,  // a calibrated board on COM2 (COM1 absent) from start to tracking
  kBlankBoard,         // never calibrated, an identification that fails its check, cam.dat present
  kNoHwTxt,            // HW.txt missing
  kStandAlone,         // no shared block; config.txt beside the current directory
  kBlockNotMappable,   // a block of that name exists but cannot be mapped
  kNoReceiver,         // every way a port can fail the probe, and no receiver at all
  kCalibration,        // a 4 x 3 calibration run with the tray's screen, seen by an ideal camera
  kLightOnAxBoard,     // type 0x02, stray light at the light test
  kLightOnFbdBoard,    // type 0x51
  kLightOnDxBoard,     // type 0x30 (sum form)
  kUnlistedType,       // a well-formed type reply of type 0x40
  kNoTypeReply,        // no answer to 'T'
  kLinkLost,           // the cable pulled while tracking
  kAbnormalLight,      // stray light while tracking
  kGestures,           // mode C: every break, then the three-flash gesture
  kSecondCopy,         // another copy holds the program's mutex
};

// One message box from the journal. The defaulted == compares text and caption, and rows compare
// whole vectors, so order and count matter.
struct Box {
  std::string text;
  std::string caption;
  bool operator==(const Box&) const = default;
};
// Lets gtest show both strings of a box in failure messages.
void PrintTo(const Box& box, std::ostream* out) { *out << "\"" << box.text << "\" / \"" << box.caption << "\""; }

// debugLines must appear as an ordered subsequence of the log. standardOutput and boxes must match
// exactly, and each line in absent must occur zero times.
struct TextRow {
  const char* name;
  Scenario scenario;
  std::vector<Line> debugLines;             // in this order, others may lie between
  std::vector<std::string> standardOutput;  // all of it, in order
  std::vector<Box> boxes;                   // all of them
  std::vector<std::string> absent{};        // lines that must not be written
};
// The row's name is all gtest prints for a parameter.
void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class ComTexts : public ComSim, public ::testing::WithParamInterface<TextRow> {
 protected:
  // Every scenario sees HW.txt with HwText({}) values unless it removes or rewrites the file.
  ComTexts() { machine.files().AddFile(kHwPath, HwText({})); }

  // The tray's part, with the names written out: the block "ScwMapFile",
  // 0x4000 bytes, and (when asked) the calibration screen "SCWCAL_WINDOW"
  // whose person touches every target shown.
  void HoldBlock(int32_t calibF = 0) {
    // The tray runs as its own simulated process, so the block is created outside the driver. The
    // body never returns, so the process stays alive for the whole test.
    tray_ = std::make_unique<SimOs>(machine, "Velmora", "C:\\suite\\Velmora.exe");
    tray_->Start([this, calibF](platform::Os& os) {
      block_.emplace(os.sharedMemory.Create("ScwMapFile", 0x4000, 0x18000004));
      block_->WriteTrayInitialValues();
      // This 4 x 3 grid with margin 5 is where the rows' "RefNx=4, RefNy=3, space=5" lines come
      // from.
      block_->SetGrid(4, 3, 5);
      block_->SetCalibF(calibF);
      for (;;) os.clock.Sleep(60'000);
    });
    // One tick lets the tray's body run, so the block exists before the driver starts.
    kernel.RunFor(1);
  }
  // Only message 3034 is handled, and every such message is kept in reports. A nonzero lParam
  // scripts the pen onto the point (wParam, lParam), so each shown target gets touched.
  void OpenScreen() {
    machine.CreateWindow(
        tray_->process(), "SCWCAL_WINDOW", [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          if (message != 3034) return intptr_t{0};
          reports.push_back({static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
          if (lParam != 0 && serialBoard) {
            serialBoard->SetScript(receiver::TouchOnTarget(static_cast<double>(wParam), static_cast<double>(lParam)));
          }
          return intptr_t{0};
        });
  }
  // The stored 4 x 3 calibration plus an all-0xFF identification, which the driver accepts; the
  // row expects "ENC=ff ... ff".
  receiver::BoardConfig StoredConfig() {
    receiver::BoardConfig config;
    config.calibration = kStoredBlock;
    config.identification = Identification(0xFF);
    return config;
  }
  // The order is block, then receiver, then driver, so the driver finds both at start. The 30'000
  // bound is simulated time.
  void StartTracking(receiver::BoardConfig config) {
    HoldBlock();
    serialBoard = AttachReceiver(kPort, std::move(config));
    StartDriver();
    ASSERT_TRUE(RunUntilPreMode(9, 30'000));
    kernel.RunFor(500);  // `preMode` 9 comes before the run command
  }
  // A calibration asked for before the start, stray light from the start:
  // the light test sees it and has the background detected.
  void LightTestSeesStrayLight(receiver::BoardConfig config) {
    HoldBlock(/*calibF=*/1);
    serialBoard = AttachReceiver(kPort, std::move(config));
    // Stray light at (600, 400) from the first frame, so the light test at the start sees it.
    serialBoard->SetScript(receiver::PenScript().StrayLight(600, 400).Build());
    StartDriver();
    // The wait ends at the first 'B' the board receives. The 10 s after it let the driver log what
    // follows the detection.
    ASSERT_TRUE(RunUntil([this] { return BackgroundDetects() > 0; }, 30'000));
    kernel.RunFor(10'000);
  }
  int BackgroundDetects() {
    int count = 0;
    // Adds the bool, so each 'B' command counts 1.
    for (const receiver::CommandRecord& record : serialBoard->Board().Commands()) count += record.command == 'B';
    return count;
  }
  // Scenarios where the driver gives up wait on this instead of a preMode.
  bool Ended() { return mainResult.has_value() || Driver().process().HasEnded(); }

  void Run(Scenario scenario);

  // Only boxes raised by the driver's process count, so a box from the tray or the squatter never
  // enters the comparison.
  std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kMessageBox)) {
      if (entry.process == "ZelvoCom") boxes.push_back({entry.text, entry.detail});
    }
    return boxes;
  }

  std::shared_ptr<SerialReceiver> serialBoard;
};

// An ASSERT_TRUE here only returns from Run. The test still goes on to compare whatever the driver
// wrote up to that point.
void ComTexts::Run(Scenario scenario) {
  switch (scenario) {
    case Scenario::kStoredCalibration: return StartTracking(StoredConfig());
    case Scenario::kBlankBoard:
      // With cam.dat present, the row expects "read from cam.dat" where the stored-calibration row
      // has "Create dat".
      machine.files().AddFile("C:\\suite\\cam.dat", "35 1 28 9 0 c0 9 0 d0");
      // The 0x21 identification fails its check ("DownE4 error!"). After "refN error!", the row
      // expects the grid that HoldBlock wrote to the block.
      return StartTracking({.identification = Identification(0x21)});
    // Removing the file makes the message box appear, and the "vendorID" summary line must then be
    // absent.
    case Scenario::kNoHwTxt: machine.files().RemoveFile(kHwPath); return StartTracking(StoredConfig());
    case Scenario::kStandAlone:
      machine.files().AddFile("config.txt", "3 5 1.34 0");  // RefNy, sideSpace, ratio, CalibF
      serialBoard = AttachReceiver(kPort, StoredConfig());
      StartDriver();
      // No block is created here, so progress is read from the log rather than from a preMode.
      ASSERT_TRUE(RunUntil([this] { return Logged("System running ......"); }, 30'000));
      return;
    case Scenario::kBlockNotMappable: {
      // The squatter creates the name with 0x1000 bytes, against the tray's 0x4000. The row then
      // expects stand-alone running with refN=0,0 and no "can't open data file!".
      SimOs squatter(machine, "squatter", "C:\\other\\squatter.exe");
      squatter.Start([](platform::Os& os) {
        os.sharedMemory.Create("ScwMapFile", 0x1000, 0x18000004);
        for (;;) os.clock.Sleep(60'000);
      });
      kernel.RunFor(1);
      serialBoard = AttachReceiver(kPort, StoredConfig());
      StartDriver();
      ASSERT_TRUE(RunUntil([this] { return Logged("System running ......"); }, 30'000));
      // The squatter's body never returns, so its process is reaped before the local SimOs leaves
      // scope.
      kernel.Reap(squatter.process());
      return;
    }
    case Scenario::kNoReceiver: {
      HoldBlock();
      // COM1 opens but never answers: the row expects "Run, readN=0" and then -6.
      ports.AddSilentPort(1);
      // COM2 to COM6 each fail at a different serial call, and the row expects -1 to -5 for them
      // in port order. Only COM6 gets far enough to log "SetupComm ok".
      for (const auto& [port, call] :
           {std::pair{2, SerialCall::kReadState}, std::pair{3, SerialCall::kApplyLineSettings},
            std::pair{4, SerialCall::kSetTimeouts}, std::pair{5, SerialCall::kSetupQueues},
            std::pair{6, SerialCall::kWrite}}) {
        ports.AddSilentPort(port);
        ports.FailCall(port, call);
      }
      // A real board whose first write succeeds and second fails: the run command streams 20
      // bytes, the hold fails, and the result is -7.
      AttachReceiver(7, {});
      ports.FailCall(7, SerialCall::kWrite, /*successesFirst=*/1);  // the run command goes, the hold does not
      // This board keeps sending after the hold, which the row shows as "Read after p" followed by
      // -8.
      AttachReceiver(8, {.faults = {.ignoresHold = true}});
      StartDriver();
      // The driver goes on through COM29 and then ends, so the wait is on Ended.
      ASSERT_TRUE(RunUntil([this] { return Ended(); }, 120'000));
      // -1 shows the driver never set a preMode in the block.
      EXPECT_EQ(PreMode(), -1);
      return;
    }
    case Scenario::kCalibration:
      HoldBlock(/*calibF=*/1);
      OpenScreen();
      // A camera that sees the screen pixel (x, y) at camera (x, 0.75 y),
      // without lens or noise (inside every board type's grid): the
      // calibration measures the targets' own positions.
      serialBoard = AttachReceiver(
          kPort, {.identification = Identification(0xFF),
                  .camera = receiver::CameraParameters{.corners = {{{0, 0}, {1024, 0}, {1024, 576}, {0, 576}}},
                                                       .k1 = 0,
                                                       .noiseSigma = 0,
                                                       .sensorWidth = 1024,
                                                       .sensorHeight = 768}});
      StartDriver();
      // 14 reports are the 12 targets of the 4 x 3 grid plus {4, 0} first and {5, 0} last. The
      // expected Vl values are the targets' screen y times 0.75: 51, 384 and 717 give 38.25, 288
      // and 537.75.
      ASSERT_TRUE(RunUntil([this] { return reports.size() == 14; }, 60'000));
      // After the saved calibration the driver goes back to tracking, with preMode 9.
      ASSERT_TRUE(RunUntilPreMode(9, 30'000));
      kernel.RunFor(500);
      // The driver found the screen by its title.
      EXPECT_EQ(reports.front(), (Report{4, 0}));
      EXPECT_EQ(reports.back(), (Report{5, 0}));
      return;
    case Scenario::kLightOnAxBoard:
      // Complement form: the reply's last two bytes invert the first two, as in the stored row's
      // "41 10 be ef" (~0x41 = 0xbe, ~0x10 = 0xef).
      return LightTestSeesStrayLight({.type = {0x02, 0x01, std::nullopt, link::TypeReplyForm::kComplement}});
    case Scenario::kLightOnFbdBoard:
      return LightTestSeesStrayLight({.type = {0x51, 0x01, std::nullopt, link::TypeReplyForm::kComplement}});
    case Scenario::kLightOnDxBoard:
      // Sum form: the fourth byte is the sum, 0x30 + 0x01 + 0x02 = 0x33, as the row's "ReadN=4: 30
      // 1 2 33" shows.
      return LightTestSeesStrayLight({.type = {0x30, 0x01, 0x02, link::TypeReplyForm::kSum}});
    case Scenario::kUnlistedType:
      HoldBlock();
      // 0xBF and 0xFF are ~0x40 and ~0x00, so the reply is well formed, yet type 0x40 gets the
      // "Unknown hardware type!" box.
      serialBoard = AttachReceiver(kPort, {.faults = {.typeReply = std::array<uint8_t, 4>{0x40, 0x00, 0xBF, 0xFF}}});
      StartDriver();
      ASSERT_TRUE(RunUntil([this] { return Ended(); }, 30'000));
      return;
    case Scenario::kNoTypeReply: {
      HoldBlock();
      receiver::BoardConfig config;
      // With 'T' unanswered, ReadN is 0 and the same box as for an unlisted type appears.
      config.faults.commandFaults.push_back(receiver::CommandFault::SilentReplyTo('T'));
      serialBoard = AttachReceiver(kPort, config);
      StartDriver();
      ASSERT_TRUE(RunUntil([this] { return Ended(); }, 30'000));
      return;
    }
    case Scenario::kLinkLost:
      StartTracking(StoredConfig());
      // Pulling the cable while tracking has to end the driver within 20 s, logging "COM port
      // breaking".
      ports.Detach(kPort);
      ASSERT_TRUE(RunUntil([this] { return Ended(); }, 20'000));
      return;
    case Scenario::kAbnormalLight:
      HoldBlock();
      serialBoard = AttachReceiver(kPort, receiver::CalibratedBoardConfig());
      // Tracking starts within 12 s; the light stays 12 s more (1200 frames).
      serialBoard->SetScript(receiver::PenScript().Wait(15'000).StrayLight(600, 400).Build());
      StartDriver();
      // Tracking begins within 12 s and the light comes at 15 s, so 40 s leaves room for the first
      // 'B'.
      ASSERT_TRUE(RunUntil([this] { return BackgroundDetects() > 0; }, 40'000));
      kernel.RunFor(500);  // the 'B' goes out first, then a beep, then the line
      return;
    case Scenario::kGestures: {
      // SignKMode 1 selects mode C, in which the breaks and the gesture are logged.
      machine.files().AddFile(kHwPath, HwText({.signKMode = 1}));
      HoldBlock();
      serialBoard = AttachReceiver(kPort, receiver::CalibratedBoardConfig());
      // Every press lands on the same point, so only the timing separates the patterns.
      constexpr double x = 500, y = 400;
      receiver::PenScript pen;
      pen.Wait(15'000);                                                                 // tracking by then
      pen.Press(x, y).Hold(25).Lift().Wait(200);                                        // L0
      pen.Press(x, y).Hold(25).Lift().Wait(25).Press(x, y).Hold(100).Lift().Wait(300);  // H1
      pen.Press(x, y).Hold(25).Lift().Wait(25).Press(x, y).Hold(25).Lift().Wait(200);   // L1
      pen.Press(x, y).Hold(25).Lift().Wait(25).Press(x, y).Hold(25).Lift().Wait(25);    // H2 ...
      pen.Press(x, y).Hold(100).Lift().Wait(300);                                       // ... its long third flash
      pen.ThreeFlash(x, y).Wait(300);                                                   // the gesture
      serialBoard->SetScript(pen.Build());
      StartDriver();
      ASSERT_TRUE(RunUntilPreMode(9, 15'000));
      // After the 15 s wait, the four break patterns take 225 + 450 + 275 + 500 = 1450 ms. Running
      // to 18'000 leaves time for the three-flash and its 300 ms pause.
      kernel.RunUntil(18'000);
      return;
    }
    case Scenario::kSecondCopy: {
      HoldBlock();
      serialBoard = AttachReceiver(kPort, StoredConfig());
      // The first copy runs from the driver's own path and takes the single-instance lock under
      // the executable's name.
      SimOs first(machine, "first", kDriverPath);
      first.Start([](platform::Os& os) {
        os.instanceLock.AcquireSingleInstance("ZelvoCom.exe");
        for (;;) os.clock.Sleep(60'000);
      });
      kernel.RunFor(1);
      StartDriver();
      kernel.RunFor(1'000);
      // The second copy returns 0 and logs nothing, which is why this row's lists are all empty.
      EXPECT_EQ(mainResult, 0);
      EXPECT_TRUE(DriverLog().empty());
      EXPECT_EQ(PreMode(), -1) << "the block is left alone";
      // The first copy never returns, so it is reaped explicitly.
      kernel.Reap(first.process());
      return;
    }
  }
}

TEST_P(ComTexts, AreWrittenLetterForLetter) {
  const TextRow& row = GetParam();
  Run(row.scenario);
  const std::vector<std::string> log = DriverLog();
  EXPECT_TRUE(LinesInOrder(log, row.debugLines));
  EXPECT_EQ(StandardOutput(), row.standardOutput);
  EXPECT_EQ(Boxes(), row.boxes);
  // Each forbidden line is reported by its text when it does occur.
  for (const std::string& line : row.absent) EXPECT_EQ(std::count(log.begin(), log.end(), line), 0) << line;
}

const char* const kBadChannel =
    "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n";
const char* const kNotDetected =
    "Sorry, whiteboard device is not detected.\nPlease check connections and run the program again.";
// These two fragments surround every hold and every run command in the log. Rows insert them
// through Join.
const std::vector<Line> kHold{"<Hold ", "Hlod>\n"};
const std::vector<Line> kRun{"<Run ", "Run>"};
// A probe that finds the receiver: the run command streams, the hold stops it.
const std::vector<Line> kProbeFinds{"SetupComm ok", "1", "Run, readN=20", "2", "3", "4", "5"};

// Concatenates fragments in order, so one row can combine shared sequences such as kHold and
// kProbeFinds.
std::vector<Line> Join(std::initializer_list<std::vector<Line>> parts) {
  std::vector<Line> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// The probe lines of the ports that are not there, from `first` to COM29.
std::vector<Line> AbsentPorts(int first) {
  // Two lines per port. AbsentPorts(9) covers COM9 to COM29: 21 ports, 42 lines.
  std::vector<Line> lines;
  for (int port = first; port <= 29; ++port) {
    lines.push_back("CheckDev port //./com" + std::to_string(port));
    lines.push_back("hComm<=0");
  }
  return lines;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, ComTexts,
    ::testing::Values(
        TextRow{"stored_calibration", Scenario::kStoredCalibration,
                Join({{"CheckHW:",
                       "C:\\suite\\HW.txt",
                       "C:\\suite\\refN.txt",
                       "C:\\suite\\abc.dat",
                       "C:\\suite\\scw_cal.dat",
                       "Debug information. Zelvo COM V2600 -------- .\n",
                       "\nHW info: R_Start=200,H=1239,R_Mode=22 YB=88,Side=0,dL=0 dR=0 dT=0 dB=0 BeepOn=1.000000, DotOn=1 moveThr=3",
                       "R=0 bwuse=0 maxW=16 PreSet=0 V=0 Side=0 CalAlg=0 maxOn=0",
                       "spX=0.000000,spY=0.000000, VInfo=0, Bar=1",
                       "vendorID=0, productID=0",
                       "CheckDev port //./com1",
                       "hComm<=0",
                       "CheckDev port //./com2"}, kProbeFinds,
                      {"Device is detected on COM2. \n",
                       "CheckAXType",
                       "ReadN=4: 41 10 be ef",
                       "Type=41 10",
                       "Features: Type=41",
                       "Type=41 Ver=10 - 338/600  3/1",
                       "ENC=ff ff ff ff ff ff ff ff ff ff dG=ff dR=ff dC=ff"}, kHold,
                      {"CfgCam:C:\\suite\\cam.dat",
                       "Create dat",
                       "Cam: 35  0 18",
                       "35  0 18",  // each setting's reply, three bytes
                       " 9  0 d0",
                       " 9  0 d0"}, kHold,
                      {"DownCAL Read 256:  3  5  d c8\n",
                       " channel B   RefNxB=4, RefNyB=3, sideSpace=5, dispT=1.300000",
                       "B Ul:200.00 400.00 600.00 800.00 200.00 400.00 600.00 800.00 200.00 400.00 600.00 800.00 ",
                       "B Vl:200.00 200.00 200.00 200.00 400.00 400.00 400.00 400.00 600.00 600.00 600.00 600.00 ",
                       "DownCal=1,  3  5  d c8 \n",
                       "RefNx=4, RefNy=3, space=5",
                       "scrX=1024 scrY=768, sideSpace=5\n",
                       "11", "12", "13", "14",
                       "Type_Main=41, SBD_R=4",
                       "4: 11 11 11 11"}, kRun,
                      {"System running ......"}}),
                {"Device is detected on COM2. \n", "Channel ok\n"}, {}},
        TextRow{"blank_board", Scenario::kBlankBoard,
                {"DownE4 error!",
                 "ENC=21 21 21 21 21 21 21 21 21 21 dG=21 dR=21 dC=21",
                 "CfgCam:C:\\suite\\cam.dat",
                 "read from cam.dat",
                 "Cam: 35  1 28",
                 "35  1 28",
                 " 9  0 c0",
                 " 9  0 d0",
                 "DownCAL Read 256: 6f 6f 6f 6f\n",
                 " channel B   RefNxB=1232, RefNyB=111, sideSpace=111, dispT=11.100000",
                 "refN error!\n",
                 "DownCal=1, 6f 6f 6f 6f \n",
                 "RefNx=4, RefNy=3, space=5",
                 kBadChannel,
                 "System running ......"},
                {"Device is detected on COM2. \n", kBadChannel}, {}},
        TextRow{"no_hw_txt", Scenario::kNoHwTxt,
                {"CheckHW:", "C:\\suite\\HW.txt", "C:\\suite\\refN.txt", "C:\\suite\\abc.dat", "C:\\suite\\scw_cal.dat",
                 "Debug information. Zelvo COM V2600 -------- .\n", "CheckDev port //./com1"},
                {"Device is detected on COM2. \n", "Channel ok\n"},
                {{"Can't open HW.txt for scale reading, using default values.", "Marlet Technology"}},
                {"vendorID=0, productID=0"}},
        TextRow{"stand_alone", Scenario::kStandAlone,
                {"Zelvo: can't open data file!", "Zelvo stand alone running!", "Run alone: refN=4,3, sideSpace=5, CalibF=0",
                 "System running ......"},
                {"Device is detected on COM2. \n", "Channel ok\n"}, {}},
        TextRow{"block_not_mappable", Scenario::kBlockNotMappable,
                {"Zelvo stand alone running!", "Run alone: refN=0,0, sideSpace=0, CalibF=0"},
                {"Device is detected on COM2. \n", "Channel ok\n"}, {}, {"Zelvo: can't open data file!"}},
        TextRow{"no_receiver", Scenario::kNoReceiver,
                Join({{"CheckDev port //./com1", "SetupComm ok", "1", "Run, readN=0", "-6",
                       "CheckDev port //./com2", "-1",
                       "CheckDev port //./com3", "-2",
                       "CheckDev port //./com4", "-3",
                       "CheckDev port //./com5", "-4",
                       "CheckDev port //./com6", "SetupComm ok", "-5",
                       "CheckDev port //./com7", "SetupComm ok", "1", "Run, readN=20", "2", "-7",
                       "CheckDev port //./com8", "SetupComm ok", "1", "Run, readN=20", "2", "3", "4", "5",
                       "Read after p, 1B: ff ff", "-8"},
                      AbsentPorts(9),
                      {kNotDetected}}),
                {kNotDetected}, {}},
        TextRow{"calibration_run", Scenario::kCalibration,
                Join({{"System running ......",
                       "Calibrate B ------------------------\n",
                       "scrX=1024 scrY=768, sideSpace=5\n"}, kHold,
                      {"To detect",
                       "Detect: SetHigh:",
                       "CfgCam:C:\\suite\\cam.dat",
                       "no cam data",
                       "Reg: 9  0 e0",
                       "Detect: Flush:"}, kRun, kHold,
                      {"CfgCam:C:\\suite\\cam.dat",
                       "no cam data",
                       "Reg: 9  0 d0"}, kRun, kHold,
                      {"\nUl:51.00 358.00 665.00 973.00 51.00 358.00 665.00 973.00 51.00 358.00 665.00 973.00 ",
                       "\nVl:38.25 38.25 38.25 38.25 288.00 288.00 288.00 288.00 537.75 537.75 537.75 537.75 \n",
                       "\nrefN=4 3, sideSpace=5\n",
                       "For saving:  3  5  d f3 \n",
                       "UpCal: < 33\n",
                       "UpCal =1\n",
                       "11", "12", "13", "14",
                       "Type_Main=41, SBD_R=4",
                       "4: 11 11 11 11"}, kRun,
                      {"System running ......"}}),
                {"Device is detected on COM2. \n", "Calibrate B ------------------------\n"}, {}},
        TextRow{"light_on_an_ax_board", Scenario::kLightOnAxBoard,
                {"Type= 2  1", "Features: Type=2", "Type= 2 Ver= 1 - 250/250  3/3",
                 "Calibrate B ------------------------\n",
                 "Type_Main= 2, SBD_R=3", "SBD", "To detect", "Detect: SetHigh:", "Detect: Flush:", "Light detected!",
                 "DoABD_Epson_ES, AX"},
                {"Device is detected on COM2. \n", "Calibrate B ------------------------\n"}, {}},
        TextRow{"light_on_an_fbd_board", Scenario::kLightOnFbdBoard,
                {"Type=51  1", "Features: Type=51", "Type=51 Ver= 1 - 338/600  3/1", "To detect", "Light detected!",
                 "FBD --------------"},
                {"Device is detected on COM2. \n", "Calibrate B ------------------------\n"}, {}},
        TextRow{"light_on_a_dx_board", Scenario::kLightOnDxBoard,
                Join({{"ReadN=4: 30  1  2 33", "Type=30  1  2", "Features: Type=30", "Type=30 Ver= 1 - 250/250  4/3",
                       "SBD", "To detect", "Light detected!", "DoABD_Epson_ES, not FBD"}, kRun,
                      {"DoABD_Epson_ES, not FBD"}}),
                {"Device is detected on COM2. \n", "Calibrate B ------------------------\n"}, {}},
        TextRow{"unlisted_type", Scenario::kUnlistedType,
                {"CheckAXType", "ReadN=4: 40  0 bf ff", "Type=40  0", "Features: Type=40",
                 "Unknown hardware type! - Marlet IWB feature check"},
                {"Device is detected on COM2. \n"}, {{"Unknown hardware type!", "Marlet IWB feature check"}}},
        TextRow{"no_type_reply", Scenario::kNoTypeReply,
                {"CheckAXType", "ReadN=0:  0  0  0  0", "Type read number wrong!"},
                {"Device is detected on COM2. \n"}, {{"Unknown hardware type!", "Marlet IWB feature check"}}},
        TextRow{"link_lost", Scenario::kLinkLost, {"System running ......", "COM port breaking"},
                {"Device is detected on COM2. \n", "Channel ok\n"}, {}},
        TextRow{"abnormal_light", Scenario::kAbnormalLight,
                {"System running ......", "ZelvoCom: Abnormal light detected, it is remove now ... "},
                {"Device is detected on COM2. \n", "Channel ok\n"}, {}},
        TextRow{"mode_c_gestures", Scenario::kGestures,
                {"Break in L0", "Break in H1", "Break in L1", "Break in H2", "SignK detected"},
                {"Device is detected on COM2. \n", "Channel ok\n"}, {}},
        TextRow{"second_copy", Scenario::kSecondCopy, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace wb::comdriver::testing
