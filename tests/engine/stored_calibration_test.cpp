// Loading the calibration the board keeps, driven through a stand-in board:
// a block that parses gives the tables and the outline goes back; one that
// does not leaves the tables empty with the message. The two drivers' styles
// differ only in their beeps and the pause after the outline.
#include "engine/stored_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/recording_ports.h"

namespace wb::engine {
namespace {

using testing::FixedScreen;
using testing::PointerLog;

constexpr const char* kNoCalibrationText =
    "Calibration data channel seems incorrect. \nPlease do Calibration or try to restart the program...\n";

// What the step does, in order: board commands, beeps, sleeps, standard
// output, and "tables" where the table build announces itself with "11".
class StepLog : public platform::Clock, public platform::Diagnostics {
 public:
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t ms) override { events.push_back("sleep " + std::to_string(ms)); }
  std::unique_ptr<platform::Event> CreateEvent(bool, bool) override { return nullptr; }
  void DebugLine(std::string_view text) override {
    lines.emplace_back(text);
    if (text == "11") events.push_back("tables");
  }
  void StandardOutput(std::string_view text) override { events.push_back("out " + std::string(text)); }
  bool Logged(std::string_view text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }

  std::vector<std::string> events;
  std::vector<std::string> lines;
};

class StoredBoard : public link::BoardCommands {
 public:
  StoredBoard(StepLog& log, const link::CalibrationBlockBytes& stored, int checksumOk, int outlineTaken)
      : log_(log), stored_(stored), checksumOk_(checksumOk), outlineTaken_(outlineTaken) {}

  int DownloadCalibration(link::CalibrationBlockBytes& block) override {
    log_.events.push_back("download");
    block = stored_;
    return checksumOk_;
  }
  int UploadCalibration(link::CalibrationBlockBytes&) override { return Unexpected("upload calibration"); }
  int UploadOutline(link::OutlineTables tables, const link::BoardFeatures& features) override {
    log_.events.push_back("outline");
    sentOutline = tables;
    sentType = features.type;
    return outlineTaken_;
  }
  void HoldBoard() override { Unexpected("hold"); }
  void RunBoard() override { Unexpected("run"); }
  void RestoreSensitivity(const link::BoardFeatures&) override { Unexpected("restore"); }
  void BackgroundDetect(const link::BoardFeatures&) override { Unexpected("background"); }

  link::OutlineTables sentOutline;
  uint8_t sentType = 0;

 private:
  int Unexpected(const char* what) {
    log_.events.push_back(std::string("unexpected ") + what);
    return 0;
  }
  StepLog& log_;
  link::CalibrationBlockBytes stored_;
  int checksumOk_;
  int outlineTaken_;
};

// A 3 x 3 block as the board keeps it: RefNy, sideSpace, ratio x 10, then
// the u words and the v words (camera value x 65, low byte first).
link::CalibrationBlockBytes ThreeByThreeBlock() {
  const uint16_t uWords[9] = {6500, 26000, 45500, 6500, 26000, 45500, 6500, 26000, 45500};  // u 100, 400, 700
  const uint16_t vWords[9] = {6500, 6500, 6500, 22750, 22750, 22750, 39000, 39000, 39000};  // v 100, 350, 600
  link::CalibrationBlockBytes block;
  block.fill(0x6F);
  block[0] = 3, block[1] = 5, block[2] = 10;
  for (size_t k = 0; k < 9; ++k) {
    block[3 + 2 * k] = uWords[k] & 0xFF, block[4 + 2 * k] = uWords[k] >> 8;
    block[21 + 2 * k] = vWords[k] & 0xFF, block[22 + 2 * k] = vWords[k] >> 8;
  }
  return block;
}

link::CalibrationBlockBytes FillerBlock() {
  link::CalibrationBlockBytes block;
  block.fill(0x6F);
  return block;
}

enum class Driver { kUsb, kSerial };

// What the board answers: a block that parses or not, the download's
// checksum result, the outline's acknowledgement.
struct BoardAnswers {
  bool parses;
  int checksumOk;
  int outlineTaken;
};
constexpr BoardAnswers kAllGood{true, 1, 1};
constexpr BoardAnswers kOutlineRefused{true, 1, 0};
constexpr BoardAnswers kChecksumWrong{true, 0, 1};
constexpr BoardAnswers kUnparsable{false, 1, 1};
constexpr BoardAnswers kUnparsableChecksumWrong{false, 0, 1};

struct StoredRig {
  StoredRig(Driver driver, BoardAnswers answers)
      : block(memory.Memory()),
        engine({pointer, pointer, pointer, log, sound}, block, SystemWake::kKeepAwakeWhileWriting, [] {}),
        board(log, answers.parses ? ThreeByThreeBlock() : FillerBlock(), answers.checksumOk, answers.outlineTaken) {
    auto beep = [this](uint32_t hz, uint32_t ms) {
      log.events.push_back("beep " + std::to_string(hz) + "/" + std::to_string(ms));
    };
    // The drivers' own styles: ZelvoHID beeps before the tables and again
    // when the outline is taken; ZelvoCom beeps after the tables and leaves
    // the board 500 ms.
    const StoredCalibrationStyle usb{beep, true, true, 0, 10, 8};
    const StoredCalibrationStyle serial{beep, false, false, 500, 10, 8};
    LoadStoredCalibration(board, *link::FeaturesOfType(0x02, link::LinkKind::kUsb), engine, block, {log, log, screen},
                          driver == Driver::kUsb ? usb : serial);
  }

  struct Silent : platform::Sound {
    void Beep(uint32_t, uint32_t) override {}
  } sound;
  PointerLog pointer;
  StepLog log;
  FixedScreen screen{1024, 768};
  shared::PrivateBlock memory;
  shared::SharedBlock block;
  SamplePath engine;
  StoredBoard board;
};

struct StoredCase {
  const char* name;
  Driver driver;
  BoardAnswers board;
  std::vector<std::string> events;
  const char* downCalLine;
};
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class StoredCalibrationCases : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredCalibrationCases, RunsTheDriversSteps) {
  const StoredCase& c = GetParam();
  StoredRig rig(c.driver, c.board);
  EXPECT_EQ(rig.log.events, c.events);
  EXPECT_TRUE(rig.log.Logged(c.downCalLine));
  EXPECT_EQ(rig.engine.Grid().spX, 10);  // the layout takes the HW.txt margins
  EXPECT_EQ(rig.engine.Grid().spY, 8);
  if (!c.board.parses) {
    EXPECT_TRUE(rig.log.Logged(kNoCalibrationText));
    EXPECT_TRUE(rig.log.Logged("RefNx=4, RefNy=3, space=5")) << "the block falls back to 4 x 3";
    return;
  }
  EXPECT_TRUE(rig.log.Logged("RefNx=3, RefNy=3, space=5"));
  // The outline sent back is the one computed from the stored grid.
  const PositionTables& tables = rig.engine.Tables();
  EXPECT_EQ(rig.board.sentOutline.upper, tables.UpperOutline());
  EXPECT_EQ(rig.board.sentOutline.lower, tables.LowerOutline());
  EXPECT_EQ(rig.board.sentType, 0x02);
  EXPECT_GT(tables.UpperOutline()[175], 0) << "band of v = 350";
  // The tables map the middle target's stored camera point onto it.
  const std::optional<ScreenPoint> middle = rig.engine.MapAccepted(400, 350);
  ASSERT_TRUE(middle.has_value());
  EXPECT_NEAR(middle->X, 512, 1.0);
  EXPECT_NEAR(middle->Y, 384, 1.0);
}

const std::string kNoCalibrationOut = std::string("out ") + kNoCalibrationText;

const StoredCase kStoredCases[] = {
    {"usb_parses_outline_taken",
     Driver::kUsb,
     kAllGood,
     {"download", "beep 800/200", "tables", "outline", "beep 800/200", "out Channel ok\n"},
     "DownCal=1,  3  5  a 64 \n"},
    {"usb_outline_refused",
     Driver::kUsb,
     kOutlineRefused,
     {"download", "beep 800/200", "tables", "outline"},
     "DownCal=1,  3  5  a 64 \n"},
    // Only the parse decides whether the block is used.
    {"usb_checksum_wrong_block_still_used",
     Driver::kUsb,
     kChecksumWrong,
     {"download", "beep 800/200", "tables", "outline", "beep 800/200", "out Channel ok\n"},
     "DownCal=0,  3  5  a 64 \n"},
    {"usb_block_does_not_parse",
     Driver::kUsb,
     kUnparsable,
     {"download", kNoCalibrationOut, "beep 300/500"},
     "DownCal=1, 6f 6f 6f 6f \n"},
    {"serial_parses_outline_taken",
     Driver::kSerial,
     kAllGood,
     {"download", "tables", "beep 800/200", "outline", "sleep 500", "out Channel ok\n"},
     "DownCal=1,  3  5  a 64 \n"},
    {"serial_outline_refused",
     Driver::kSerial,
     kOutlineRefused,
     {"download", "tables", "beep 800/200", "outline", "sleep 500"},
     "DownCal=1,  3  5  a 64 \n"},
    {"serial_block_does_not_parse",
     Driver::kSerial,
     kUnparsableChecksumWrong,
     {"download", kNoCalibrationOut, "beep 300/500"},
     "DownCal=0, 6f 6f 6f 6f \n"},
};

INSTANTIATE_TEST_SUITE_P(Blocks, StoredCalibrationCases, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parse's own lines come first, then the download's result and the
// counts, then the layout and the table build.
TEST(StoredCalibrationLog, LinesInTheOrderTheStepsRun) {
  StoredRig rig(Driver::kUsb, kAllGood);
  const std::vector<std::string> expected = {
      " channel B   RefNxB=3, RefNyB=3, sideSpace=5, dispT=1.000000",
      "B Ul:100.00 400.00 700.00 100.00 400.00 700.00 100.00 400.00 700.00 ",
      "B Vl:100.00 100.00 100.00 350.00 350.00 350.00 600.00 600.00 600.00 ",
      "DownCal=1,  3  5  a 64 \n",
      "RefNx=3, RefNy=3, space=5",
      "scrX=1024 scrY=768, sideSpace=5\n",
      "11",
      "12",
      "13",
      "14",
  };
  EXPECT_EQ(rig.log.lines, expected);
}

}  // namespace
}  // namespace wb::engine
