// Every text ZelvoHID shows, written out here letter for letter: its debug
// lines, what it writes to standard output, its message boxes, and the names
// it finds other programs by. Each row runs ZelvoHID through a scenario on
// the simulated PC and looks for its texts in what the program really wrote.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/receiver/board_faults.h"
#include "tests/support/hid_sim_fixture.h"
#include "tests/support/literal_lines.h"

namespace wb::hiddriver::testing {
namespace {

using wb::testing::CalibrationBlock;
using wb::testing::HexBytes;
using wb::testing::Line;
using wb::testing::LinesInOrder;
using wb::testing::Repeat;

// A board calibrated on 4 x 3 targets, margin 5: Ul 200, 400, 600, 800 along
// each row and Vl 200, 400, 600 down the rows (words of 65 per unit).
const std::array<uint8_t, 256> kStoredBlock =
    CalibrationBlock(3, 5, 13, {13000, 26000, 39000, 52000, 13000, 26000, 39000, 52000, 13000, 26000, 39000, 52000},
                     {13000, 13000, 13000, 13000, 26000, 26000, 26000, 26000, 39000, 39000, 39000, 39000});

// What a 3 x 3 calibration with margin 5 on a 1024 x 768 screen measures
// through the ideal camera: the targets at x 68, 512, 956 and y 51, 384, 717
// seen at u 68, 512, 956 and v 38.25, 288, 537.75.
const std::array<uint8_t, 256> kMeasuredBlock =
    CalibrationBlock(3, 5, 10, {4420, 33280, 62140, 4420, 33280, 62140, 4420, 33280, 62140},
                     {2486, 2486, 2486, 18720, 18720, 18720, 34953, 34953, 34953});

receiver::IdentificationBytes Identification(uint8_t first) {
  receiver::IdentificationBytes bytes;
  bytes.fill(0x21);
  bytes[0] = first;
  return bytes;
}

enum class Scenario {
  kStoredCalibration,     // a calibrated board from start to tracking
  kBlankBoard,            // a board never calibrated
  kNoHwTxt,               // HW.txt missing
  kStandAlone,            // no shared block; config.txt asks for a calibration
  kBlockNotMappable,      // a block of that name exists but cannot be mapped
  kStreamingBoard,        // the board streams from power-up, fast
  kCalibration,           // a 3 x 3 calibration run with the tray's screen
  kUploadRefused,         // the board answers the calibration upload with noise
  kLightOnDxBoard,        // type 0x30 (sum form), stray light at the light test
  kLightOnAxBoard,        // type 0x02, stray light at the light test
  kUnlistedType,          // a well-formed type reply of type 0x40
  kMalformedType,         // a type reply of neither form
  kNoTypeReply,           // no answer to 'T', twice
  kSilentIdentification,  // no answer to 'e'
  kWrongChecksum,         // the stored block comes with a wrong checksum
  kDeviceNotices,         // device-change notices while tracking
  kOutOfRangeSample,      // the camera sees the pen at u = 1
  kGestures,              // mode C: every break, then the three-flash gesture
  kAbnormalLight,         // stray light while tracking
  kTestPanel,             // the hidden test panel's two LED check boxes
  kSecondCopy,            // another copy holds the program's mutex
};

struct Box {
  std::string text;
  std::string caption;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* out) { *out << "\"" << box.text << "\" / \"" << box.caption << "\""; }

struct TextRow {
  const char* name;
  Scenario scenario;
  std::vector<Line> debugLines;             // in this order, others may lie between
  std::vector<std::string> standardOutput;  // all of it, in order
  std::vector<Box> boxes;                   // all of them
};
void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class HidTexts : public HidSim, public ::testing::WithParamInterface<TextRow> {
 protected:
  // The tray's part, with the names written out: the block "ScwMapFile",
  // 0x4000 bytes, and (when asked) the calibration screen "SCWCAL_WINDOW"
  // whose person touches every target shown.
  void HoldBlock() {
    tray_ = std::make_unique<SimOs>(machine, "Velmora", "C:\\suite\\Velmora.exe");
    tray_->Start([this](platform::Os& os) {
      block_.emplace(os.sharedMemory.Create("ScwMapFile", 0x4000, 0x18000004));
      block_->WriteTrayInitialValues();
      block_->SetGrid(4, 3, 5);
      for (;;) os.clock.Sleep(60'000);
    });
    kernel.RunFor(1);
  }
  void OpenScreen() {
    machine.CreateWindow(
        tray_->process(), "SCWCAL_WINDOW", [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          if (message != 3034) return intptr_t{0};
          reports.push_back({static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
          if (lParam != 0 && board) {
            board->SetScript(receiver::TouchOnTarget(static_cast<double>(wParam), static_cast<double>(lParam)));
          }
          return intptr_t{0};
        });
  }
  // A process that waits for the block the driver creates by that name.
  void ObserveBlock() {
    tray_ = std::make_unique<SimOs>(machine, "observer", "C:\\suite\\observer.exe");
    tray_->Start([this](platform::Os& os) {
      std::span<std::byte> memory;
      while ((memory = os.sharedMemory.Open("ScwMapFile", 0x4000)).empty()) os.clock.Sleep(1);
      block_.emplace(memory);
      for (;;) os.clock.Sleep(60'000);
    });
  }
  // A camera that sees the screen pixel (x, y) at camera (x, 0.75 y), without
  // lens or noise (inside every board type's grid): a calibration measures
  // the targets' own positions.
  receiver::BoardConfig IdealCameraConfig() {
    receiver::BoardConfig config = StoredConfig();
    config.camera = receiver::BeyondGridCamera();  // a 1024 x 768 sensor
    config.camera->corners = {{{0, 0}, {1024, 0}, {1024, 576}, {0, 576}}};
    config.camera->k1 = 0;
    config.camera->noiseSigma = 0;
    return config;
  }
  receiver::BoardConfig StoredConfig() {
    receiver::BoardConfig config;
    config.calibration = kStoredBlock;
    config.identification = Identification(0x21);
    return config;
  }
  void StartTracking(receiver::BoardConfig config) {
    HoldBlock();
    PlugReceiver(std::move(config));
    StartDriver();
    ASSERT_TRUE(RunUntilPreMode(9, 30'000));
  }
  void CalibrateWithTheScreen(receiver::BoardConfig config) {
    HoldBlock();
    OpenScreen();
    PlugReceiver(std::move(config));
    StartDriver();
    ASSERT_TRUE(RunUntilPreMode(9, 30'000));
    RequestCalibration(3, 3);
    ASSERT_TRUE(RunUntilPreMode(5, 1'000));
    ASSERT_TRUE(RunUntilPreMode(9, 60'000));
  }
  // Stray light from now until the light test's background detect.
  void LightTestSeesStrayLight(receiver::BoardConfig config) {
    StartTracking(std::move(config));
    board->SetScript(receiver::PenScript().StrayLight(600, 400).Build());
    RequestCalibration(3, 3);
    ASSERT_TRUE(RunUntil([this] { return CommandAt('B').has_value(); }, 20'000));
    kernel.RunFor(100);
  }
  void RunUntilEnded(receiver::BoardConfig config) {
    HoldBlock();
    PlugReceiver(std::move(config));
    StartDriver();
    ASSERT_TRUE(RunUntilDriverEnds(30'000));
  }

  void Run(Scenario scenario);

  std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const JournalEntry& entry : machine.journal().OfKind(JournalEntry::Kind::kMessageBox)) {
      if (entry.process == "ZelvoHID") boxes.push_back({entry.text, entry.detail});
    }
    return boxes;
  }
};

void HidTexts::Run(Scenario scenario) {
  switch (scenario) {
    case Scenario::kStoredCalibration: return StartTracking(StoredConfig());
    case Scenario::kBlankBoard: return StartTracking({});
    case Scenario::kNoHwTxt: machine.files().RemoveFile(kHwPath); return StartTracking(StoredConfig());
    case Scenario::kStandAlone: {
      machine.files().AddFile("config.txt", "3 5 1.34 1");  // RefNy, sideSpace, ratio, CalibF
      ObserveBlock();
      receiver::BoardConfig config = StoredConfig();
      config.identification = Identification(0);
      PlugReceiver(config);
      StartDriver();
      ASSERT_TRUE(RunUntilPreMode(5, 30'000));
      ASSERT_TRUE(RunUntil([this] { return Logged("Start calibration  ------------ "); }, 1'000));
      EXPECT_TRUE(machine.SharedMemoryExists("ScwMapFile"));
      return;
    }
    case Scenario::kBlockNotMappable: {
      SimOs squatter(machine, "squatter", "C:\\other\\squatter.exe");
      squatter.Start([](platform::Os& os) {
        os.sharedMemory.Create("ScwMapFile", 0x1000, 0x18000004);
        for (;;) os.clock.Sleep(60'000);
      });
      kernel.RunFor(1);
      PlugReceiver(StoredConfig());
      StartDriver();
      ASSERT_TRUE(RunUntil([this] { return Logged("Connected!"); }, 10'000));
      kernel.Reap(squatter.process());
      return;
    }
    case Scenario::kStreamingBoard: {
      receiver::BoardConfig config = StoredConfig();
      // The pen is on the board: 11 bytes a sample, 300 samples a second, so
      // more than 990 bytes arrive in the 500 ms before the worker starts.
      config.startStreaming = true;
      config.sampleRateHz = 300;
      HoldBlock();
      PlugReceiver(config);
      board->SetScript(receiver::PenScript().Press(500, 400).Hold(2'000).Lift().Build());
      StartDriver();
      ASSERT_TRUE(RunUntilPreMode(9, 30'000));
      return;
    }
    case Scenario::kCalibration:
      CalibrateWithTheScreen(IdealCameraConfig());
      // The driver found the screen by its title.
      EXPECT_EQ(reports.front(), (Report{4, 0}));
      EXPECT_EQ(reports.back(), (Report{5, 0}));
      return;
    case Scenario::kUploadRefused: {
      receiver::BoardConfig config = receiver::CalibratedBoardConfig();
      std::string error;
      ASSERT_TRUE(receiver::ApplyFault("garbage:v", config, error)) << error;
      return CalibrateWithTheScreen(config);
    }
    case Scenario::kLightOnDxBoard: {
      receiver::BoardConfig config;
      config.type = {0x30, 0x01, 0x02, link::TypeReplyForm::kSum};
      return LightTestSeesStrayLight(config);
    }
    case Scenario::kLightOnAxBoard: {
      receiver::BoardConfig config;
      config.type = {0x02, 0x01, std::nullopt, link::TypeReplyForm::kComplement};
      return LightTestSeesStrayLight(config);
    }
    case Scenario::kUnlistedType: {
      receiver::BoardConfig config;
      config.faults.typeReply = std::array<uint8_t, 4>{0x40, 0x00, 0xBF, 0xFF};
      return RunUntilEnded(config);
    }
    case Scenario::kMalformedType: {
      receiver::BoardConfig config;
      config.faults.typeReply = std::array<uint8_t, 4>{0x41, 0x10, 0x00, 0x00};
      return RunUntilEnded(config);
    }
    case Scenario::kNoTypeReply: {
      receiver::BoardConfig config;
      config.faults.commandFaults.push_back(receiver::CommandFault::SilentReplyTo('T'));
      return RunUntilEnded(config);
    }
    case Scenario::kSilentIdentification: {
      receiver::BoardConfig config;
      config.faults.commandFaults.push_back(receiver::CommandFault::SilentReplyTo('e'));
      return RunUntilEnded(config);
    }
    case Scenario::kWrongChecksum: {
      receiver::BoardConfig config = StoredConfig();
      config.faults.wrongCalibrationChecksum = true;
      return StartTracking(config);
    }
    case Scenario::kDeviceNotices:
      StartTracking(StoredConfig());
      for (const uint32_t code : {0x0017u, 0x8003u, 0x8005u, 0xFFFFu}) {
        machine.BroadcastDeviceChange(code, 5);  // DBT_DEVTYP_DEVICEINTERFACE
        kernel.RunFor(10);
      }
      return;
    case Scenario::kOutOfRangeSample: {
      // The screen's top-left corner lies at camera (1, 100), exactly: u is
      // not above 1.
      receiver::BoardConfig config = StoredConfig();
      config.camera = receiver::BeyondGridCamera();  // a 1024 x 768 sensor
      config.camera->corners = {{{1, 100}, {801, 100}, {801, 500}, {1, 500}}};
      config.camera->k1 = 0;
      config.camera->noiseSigma = 0;
      StartTracking(config);
      board->SetScript(receiver::PenScript().Wait(100).Press(0, 0).Hold(100).Lift().Build());
      kernel.RunFor(500);
      return;
    }
    case Scenario::kGestures: {
      machine.files().AddFile(kHwPath, HwText({.signKMode = 1}));
      StartTracking(receiver::CalibratedBoardConfig());
      constexpr double x = 500, y = 400;
      receiver::PenScript pen;
      pen.Wait(100);
      pen.Press(x, y).Hold(25).Lift().Wait(200);                                        // L0
      pen.Press(x, y).Hold(25).Lift().Wait(25).Press(x, y).Hold(100).Lift().Wait(300);  // H1
      pen.Press(x, y).Hold(25).Lift().Wait(25).Press(x, y).Hold(25).Lift().Wait(200);   // L1
      pen.Press(x, y).Hold(25).Lift().Wait(25).Press(x, y).Hold(25).Lift().Wait(25);    // H2 ...
      pen.Press(x, y).Hold(100).Lift().Wait(300);                                       // ... its long third flash
      pen.ThreeFlash(x, y).Wait(300);                                                   // the gesture
      board->SetScript(pen.Build());
      kernel.RunFor(3'000);
      return;
    }
    case Scenario::kAbnormalLight:
      StartTracking(receiver::CalibratedBoardConfig());
      board->SetScript(receiver::PenScript().Wait(100).StrayLight(600, 400).Build());
      ASSERT_TRUE(RunUntil([this] { return CommandAt('B').has_value(); }, 20'000));
      kernel.RunFor(100);
      return;
    case Scenario::kSecondCopy: {
      HoldBlock();
      PlugReceiver(StoredConfig());
      SimOs first(machine, "first", kDriverPath);
      first.Start([](platform::Os& os) {
        os.instanceLock.AcquireSingleInstance("ZelvoHID");
        for (;;) os.clock.Sleep(60'000);
      });
      kernel.RunFor(1);
      StartDriver();
      kernel.RunFor(1'000);
      EXPECT_TRUE(DriverLog().empty());
      EXPECT_TRUE(board->Board().Commands().empty());
      EXPECT_EQ(PreMode(), -1) << "the block is left alone";
      kernel.Reap(first.process());
      return;
    }
    case Scenario::kTestPanel: {
      // The check boxes "LED 1" and "LED 2" of the panel no one sees.
      StartDriverProcess([](platform::Os& os) {
        hiddriver::UsbDriver driver(os);
        driver.Link().ToggleRunHold();
        driver.Link().SendDownload();
      });
      kernel.RunToCompletion();
      return;
    }
  }
}

TEST_P(HidTexts, AreWrittenLetterForLetter) {
  const TextRow& row = GetParam();
  Run(row.scenario);
  EXPECT_TRUE(LinesInOrder(DriverLog(), row.debugLines));
  EXPECT_EQ(StandardOutput(), row.standardOutput);
  EXPECT_EQ(Boxes(), row.boxes);
}

const char* const kBadChannel =
    "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n";
// A board held and run, as the worker and the calibration run ask for it.
const std::vector<Line> kHold{"<Hold ", "Hlod>\n"};
const std::vector<Line> kRun{"<Run ", "Run>"};

std::vector<Line> Join(std::initializer_list<std::vector<Line>> parts) {
  std::vector<Line> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, HidTexts,
    ::testing::Values(
        TextRow{"stored_calibration", Scenario::kStoredCalibration,
                Join({{"USB: Data file ok.",
                       "CheckHW:",
                       "C:\\suite\\HW.txt",
                       "C:\\suite\\refN.txt",
                       "C:\\suite\\abc.dat",
                       "C:\\suite\\scw_cal.dat",
                       "Debug information. Zelvo system. ------- ZelvoHID_V2.7.0.5 -------- .\n",
                       "\nHW info: R_Start=200,H=1239,R_Mode=22 BuffThr=88,Side=0,dL=0 dR=0 dT=0 dB=0 BeepOn=1.000000, DotOn=1 moveThr=3",
                       "R=0 bwuse=0 maxW=16 PreSet=0 V=0 Side=0 CalAlg=0 maxOn=0",
                       "spX=0.000000,spY=0.000000, VInfo=0, Bar=1",
                       "Detected VendorID=2246, ProductID=1",
                       "Connected!",
                       "CheckAXType"}, kHold,
                      {"Type=41 10",
                       "Features: Type=41",
                       "Type=41 Ver=10 - 342/600  3/1",
                       "DownE4"}, kHold,
                      {"E4 read: " + Repeat("21 ", 64)}, kHold,
                      {"1"}, kHold, {"2", "3",
                       HexBytes(std::span(kStoredBlock).first(255)),
                       " channel B   RefNxB=4, RefNyB=3, sideSpace=5, dispT=1.300000",
                       "B Ul:200.00 400.00 600.00 800.00 200.00 400.00 600.00 800.00 200.00 400.00 600.00 800.00 ",
                       "B Vl:200.00 200.00 200.00 200.00 400.00 400.00 400.00 400.00 600.00 600.00 600.00 600.00 ",
                       "DownCal=1,  3  5  d c8 \n",
                       "RefNx=4, RefNy=3, space=5",
                       "scrX=1024 scrY=768, sideSpace=5\n",
                       "11", "12", "13", "14",
                       "SBD0 ------- ",
                       "Type_Main=41, SBD_R=4",
                       "To read 4: ",
                       "11 11 11 11"}, kRun,
                      {"System running ......"}}),
                {"Channel ok\n"}, {}},
        TextRow{"blank_board", Scenario::kBlankBoard,
                {"DownE4",
                 " channel B   RefNxB=1232, RefNyB=111, sideSpace=111, dispT=11.100000",
                 "refN error!\n",
                 "DownCal=1, 6f 6f 6f 6f \n",
                 "RefNx=4, RefNy=3, space=5",
                 "scrX=1024 scrY=768, sideSpace=5\n",
                 kBadChannel,
                 "<Run ", "Run>",
                 "System running ......"},
                {kBadChannel}, {}},
        TextRow{"no_hw_txt", Scenario::kNoHwTxt,
                {"CheckHW:", "C:\\suite\\HW.txt", "C:\\suite\\refN.txt", "C:\\suite\\abc.dat", "C:\\suite\\scw_cal.dat",
                 "Debug information. Zelvo system. ------- ZelvoHID_V2.7.0.5 -------- .\n",
                 "Detected VendorID=2246, ProductID=1"},
                {"Channel ok\n"},
                {{"Cannot open HW.txt for scale reading. Using default values.", "Zizu Dezediroriv Oduvuz"}}},
        // When the mapping cannot be opened the map step fails as well.
        TextRow{"stand_alone", Scenario::kStandAlone,
                {"Hevrin: can't open data file!",
                 "Hevrin: lpShare=NULL",
                 "ZelvoHID running stand alone!",
                 "E4 read:  0 " + Repeat("21 ", 63),
                 "E[0]==0! =================",
                 "refN=4,3, sideSpace=5, CalibF=1",
                 "Stop running",
                 "Calibrate a ------------------------\n",
                 "scrX=1024 scrY=768, sideSpace=5\n",
                 "Start calibration  ------------ "},
                {}, {}},
        TextRow{"block_not_mappable", Scenario::kBlockNotMappable,
                {"Hevrin: lpShare=NULL", "ZelvoHID running stand alone!", "Connected!"}, {}, {}},
        TextRow{"board_streams_during_the_reset", Scenario::kStreamingBoard,
                {"Connected!", "Buff_Tail>990!", "CheckAXType", "System running ......"}, {"Channel ok\n"}, {}},
        TextRow{"calibration_run", Scenario::kCalibration,
                Join({{"Stop running",
                       "Calibrate a ------------------------\n",
                       "scrX=1024 scrY=768, sideSpace=5\n",
                       "Start calibration  ------------ "}, kHold,
                      {"QuickOpen =1 -- j",
                       "To detect light..."}, kRun, kHold, kRun, kHold,
                      {"Ul:68.00 512.00 956.00 68.00 512.00 956.00 68.00 512.00 956.00 ",
                       "Vl:38.25 38.25 38.25 288.00 288.00 288.00 537.75 537.75 537.75 ",
                       "refN=3 3, sideSpace=5\n",
                       "For saving:  3  5  a 44",
                       HexBytes(std::span(kMeasuredBlock).first(255)),
                       "nRead=1: tB[0]=33",
                       "UpCAL ok",
                       "UpCal =1",
                       "11", "12", "13", "14",
                       "SBD0 ------- ",
                       "Type_Main=41, SBD_R=4",
                       "To read 4: ",
                       "11 11 11 11"}, kRun,
                      {"System running ......"}}),
                {"Channel ok\n"}, {}},
        TextRow{"upload_refused", Scenario::kUploadRefused,
                {"refN=3 3, sideSpace=5\n", "nRead=1: tB[0]=5a", "UpCAL error", "UpCal =0", "System running ......"},
                {"Channel ok\n"}, {}},
        TextRow{"light_on_a_dx_board", Scenario::kLightOnDxBoard,
                {"Type=30  1  2",
                 "Features: Type=30",
                 "Type=30 Ver= 1 - 256/250  4/3",
                 "Start calibration  ------------ ",
                 "QuickOpen =0",
                 "SBD0 ------- ",
                 "Type_Main=30, SBD_R=3",
                 "To read 4: ",
                 "11 11 11 11",
                 "To detect light...",
                 "Light detected!",
                 "Light present!",
                 "DX system "},
                {kBadChannel}, {}},
        TextRow{"light_on_an_ax_board", Scenario::kLightOnAxBoard,
                {"Type= 2  1",
                 "Features: Type=2",
                 "Type= 2 Ver= 1 - 250/250  3/3",
                 "Start calibration  ------------ ",
                 "QuickOpen =0",
                 "Type_Main= 2, SBD_R=3",
                 "To detect light...",
                 "Light detected!",
                 "Light present!",
                 "AX system"},
                {kBadChannel}, {}},
        TextRow{"unlisted_type", Scenario::kUnlistedType,
                {"CheckAXType", "Type=40  0", "Features: Type=40", "Unknown hardware type! - Marlet IWB feature check"},
                {}, {{"Unknown hardware type!", "Marlet IWB feature check"}}},
        TextRow{"malformed_type", Scenario::kMalformedType,
                {"CheckAXType", "Type read number wrong!"},
                {}, {{"Unknown hardware type!", "Marlet IWB feature check"}}},
        TextRow{"no_type_reply", Scenario::kNoTypeReply,
                {"CheckAXType", "CheckAXType", "ZelvoHID Exit"}, {}, {}},
        TextRow{"silent_identification", Scenario::kSilentIdentification,
                {"DownE4", "Data reading error -- exit! "}, {}, {}},
        TextRow{"wrong_checksum", Scenario::kWrongChecksum,
                {"DownCAL: checksum error",
                 " channel B   RefNxB=4, RefNyB=3, sideSpace=5, dispT=1.300000",
                 "DownCal=0,  3  5  d c8 \n"},
                {"Channel ok\n"}, {}},
        TextRow{"device_notices", Scenario::kDeviceNotices,
                {"System running ......", "Querychangeconfig", "Remove pending", "DeviceTypeSpecific", "Userdefined"},
                {"Channel ok\n"}, {}},
        TextRow{"out_of_range_sample", Scenario::kOutOfRangeSample,
                {"System running ......", "->UVerr0: 1.000000,100.000000 "}, {"Channel ok\n"}, {}},
        TextRow{"mode_c_gestures", Scenario::kGestures,
                {"Break in L0", "Break in H1", "Break in L1", "Break in H2", "SignK detected"}, {"Channel ok\n"}, {}},
        TextRow{"abnormal_light", Scenario::kAbnormalLight,
                {"System running ......", "ZelvoCom: Abnormal light detected, it is remove now ... "},
                {"Channel ok\n"}, {}},
        TextRow{"test_panel", Scenario::kTestPanel, {"Send r/p", "Send d"}, {}, {}},
        TextRow{"second_copy", Scenario::kSecondCopy, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace wb::hiddriver::testing
