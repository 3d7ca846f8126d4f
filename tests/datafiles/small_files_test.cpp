// The small files: the program directory rule, config.txt, refN.txt,
// TAB_Def.dat and cam.dat.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "datafiles/calibration_margin.h"
#include "datafiles/camera_settings.h"
#include "datafiles/program_directory.h"
#include "datafiles/standalone_config.h"
#include "datafiles/table_definition.h"
#include "tests/support/recording_diagnostics.h"
#include "platform/sim/sim_files.h"

namespace wb::datafiles {
namespace {

using platform::sim::RecordingDiagnostics;
using platform::sim::SimFiles;
namespace offset = shared::offset;

// Each test gets fresh simulated files, a diagnostics recorder and a shared block laid over a
// private memory region, so no case sees another test's files or block values.
class DataFileTest : public testing::Test {
 protected:
  // Files beside the module therefore resolve under C:\Board\, which is where the tests below put
  // refN.txt, TAB_Def.dat and cam.dat.
  DataFileTest() { files.SetModulePath("C:\\Board\\ZelvoCom.exe"); }

  // Absent when `content` is empty.
  void PutFile(const std::string& path, const std::optional<std::string>& content) {
    // Removing first keeps a case from inheriting the previous case's file; with std::nullopt the
    // path is simply left absent.
    files.RemoveFile(path);
    if (content) files.AddFile(path, *content);
  }

  SimFiles files;
  RecordingDiagnostics diagnostics;
  shared::PrivateBlock memory;
  // Members are built in declaration order, so memory exists before block is laid over it.
  shared::SharedBlock block{memory.Memory()};
};

TEST(ProgramDirectory, FileGoesBesideTheModule) {
  // With 330 directory characters the 320-character cut falls inside the long name, so the last
  // backslash left is the one after "C:", giving C:\HW.txt.
  const std::string longDirectory = "C:\\" + std::string(330, 'd');
  struct Case {
    std::string modulePath;
    std::string expected;
  } cases[] = {
      {"C:\\Board\\ZelvoHID.exe", "C:\\Board\\HW.txt"},
      {"C:\\a\\b\\c.exe", "C:\\a\\b\\HW.txt"},
      {"ZelvoHID.exe", "HW.txt"},
      // The module path is cut to 320 characters before the last backslash
      // is looked for.
      {longDirectory + "\\x.exe", "C:\\HW.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileBesideModule(c.modulePath, "HW.txt"), c.expected) << c.modulePath;
}

struct ConfigCase {
  const char* name;
  DriverVariant variant;
  std::optional<std::string> content;
  const char* expectedLog;
  int32_t refNx, refNy, sideSpace, calibF;  // the block afterwards
};

// Tokens are refNy, sideSpace, a ratio and CalibF; refNx is refNy times the ratio with the
// fraction dropped (9 × 1.5 = 13.5 logs 13). The USB variant caps both counts at 8 in the block
// while the log keeps 13,9. Values never read keep what the block held, and an unread ratio makes
// refNx 0.
const ConfigCase kConfigCases[] = {
    {"typical", DriverVariant::kUsb, "3 5 1.5 0", "refN=4,3, sideSpace=5, CalibF=0", 4, 3, 5, 0},
    {"USB driver lowers to 8", DriverVariant::kUsb, "9\r\n2\r\n1.5\r\n1", "refN=13,9, sideSpace=2, CalibF=1", 8, 8, 2,
     1},
    {"serial driver keeps 13 and 9", DriverVariant::kSerial, "9 2 1.5 1", "Run alone: refN=13,9, sideSpace=2, CalibF=1",
     13, 9, 2, 1},
    {"absent: ratio 0, block values stay", DriverVariant::kUsb, std::nullopt, "refN=0,3, sideSpace=5, CalibF=7", 0, 3,
     5, 7},
    {"read stops at the first failure", DriverVariant::kUsb, "4 x 2 1", "refN=0,4, sideSpace=5, CalibF=7", 0, 4, 5, 7},
    {"huge values saturate", DriverVariant::kSerial, "99999999999 1 1e30 0",
     "Run alone: refN=2147483647,2147483647, sideSpace=1, CalibF=0", INT32_MAX, INT32_MAX, 1, 0},
};

TEST_F(DataFileTest, StandaloneConfigFillsTheBlockAndLogs) {
  // Beside the program is the wrong place: config.txt comes from the
  // current directory.
  files.AddFile("C:\\Board\\config.txt", "6 6 1 1");
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(c.name);
    // Known starting values (RefNy 3, SideSpace 5, CalibF 7) let each case show which fields the
    // file left alone.
    block.WriteWord(offset::kRefNy, 3);
    block.WriteWord(offset::kSideSpace, 5);
    block.SetCalibF(7);
    PutFile(kStandaloneConfigFile, c.content);
    // A fresh recorder per case, so exactly this case's one summary line is compared.
    RecordingDiagnostics log;

    ApplyStandaloneConfig(c.variant, files, log, block);

    EXPECT_EQ(log.DebugLines(), std::vector<std::string>{c.expectedLog});
    EXPECT_EQ(block.RefNx(), c.refNx);
    EXPECT_EQ(block.RefNy(), c.refNy);
    EXPECT_EQ(block.SideSpace(), c.sideSpace);
    EXPECT_EQ(block.CalibF(), c.calibF);
  }
}

// The second whitespace-separated token of refN.txt is converted by its leading digits; with no
// file or no second token the margin is 5, and a token without leading digits gives 0.
TEST_F(DataFileTest, CalibrationMarginTakesTheSecondToken) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool writable;
    int32_t expected;
  } cases[] = {
      {"typical", "4 6 1.33", true, 6},
      {"absent", std::nullopt, true, 5},
      {"read-only is read all the same", "4 6 1.33", false, 6},
      {"not a number converts to 0", "4 abc 1.33", true, 0},
      {"leading number of a token", "4 7px", true, 7},
      {"a single token", "4", true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutFile("C:\\Board\\refN.txt", c.content);
    // Clearing the writable flag shows the margin is read without needing write access.
    files.SetWritable("C:\\Board\\refN.txt", c.writable);
    EXPECT_EQ(ReadCalibrationMargin(files), c.expected);
  }
}

// The four numbers replace the board grid field by field: GridCountA and GridCountB must lie in
// 1..800 and GridStepB in 1..2400; a rejected value is logged and the board's kept, and a
// conversion failure keeps the board's values from that field on.
TEST_F(DataFileTest, TableDefinitionOverridesTheBoardGrid) {
  const SampleGrid boardGrid{342, 600, 3, 1};
  struct Case {
    const char* name;
    std::optional<std::string> content;
    SampleGrid expected;
    std::vector<std::string> log;
  } cases[] = {
      {"typical", "300 600 2 1", {300, 600, 2, 1}, {"Type=41 Ver= 2 - 300/600  2/1"}},
      {"absent", std::nullopt, boardGrid, {"Type=41 Ver= 2 - 342/600  3/1"}},
      {"short", "250 250", {250, 250, 3, 1}, {"Type=41 Ver= 2 - 250/250  3/1"}},
      {"out of range values are refused one by one",
       "801 0 2 2401",
       {342, 600, 2, 1},
       {"TAB_Def.dat: GridCountA=801 rejected (1..800), keeping 342",
        "TAB_Def.dat: GridCountB=0 rejected (1..800), keeping 600",
        "TAB_Def.dat: GridStepB=2401 rejected (1..2400), keeping 1", "Type=41 Ver= 2 - 342/600  2/1"}},
      {"read stops at the first failure", "800 x 1 1", {800, 600, 3, 1}, {"Type=41 Ver= 2 - 800/600  3/1"}},
  };
  // The summary line prints the type in hex, so 0x41 appears as "Type=41".
  block.WriteWord(offset::kTypeMain, 0x41);
  block.WriteWord(offset::kTypeVer, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutFile("C:\\Board\\TAB_Def.dat", c.content);
    RecordingDiagnostics log;
    EXPECT_EQ(ReadTableDefinition(files, log, block, boardGrid), c.expected);
    EXPECT_EQ(log.DebugLines(), c.log);
  }
}

// cam.dat holds nine hex values forming three triples; each keeps only its low 8 bits (0x10018
// becomes 0x18), and values past the end of the file or after a malformed token keep
// kDefaultCameraSettings.
TEST_F(DataFileTest, CameraSettingsFromFileOrDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    CameraSettings expected;
  } cases[] = {
      {"absent", std::nullopt, kDefaultCameraSettings},
      {"full", "35 0 18 9 0 d0 9 0 f8", {{{0x35, 0, 0x18}, {0x09, 0, 0xD0}, {0x09, 0, 0xF8}}}},
      {"short file keeps defaults", "36 1 19 0xa", {{{0x36, 1, 0x19}, {0x0A, 0, 0xD0}, {0x09, 0, 0xD0}}}},
      {"low 8 bits only", "135 1ff 10018 9 0 d0 9 0 d0", {{{0x35, 0xFF, 0x18}, {0x09, 0, 0xD0}, {0x09, 0, 0xD0}}}},
      {"malformed number ends the read", "37 0 zz 1 1 1", {{{0x37, 0, 0x18}, {0x09, 0, 0xD0}, {0x09, 0, 0xD0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutFile("C:\\Board\\cam.dat", c.content);
    const CameraFile camera = ReadCameraSettings(files);
    EXPECT_EQ(camera.path, "C:\\Board\\cam.dat");
    EXPECT_EQ(camera.opened, c.content.has_value());
    EXPECT_EQ(camera.settings, c.expected);
    const SensitivityFile sensitivity = ReadSensitivitySetting(files);
    EXPECT_EQ(sensitivity.opened, c.content.has_value());
    // The sensitivity setting is the third triple of the same file.
    EXPECT_EQ(sensitivity.setting, c.expected[2]);
  }
}

// The sum wraps to 8 bits: 0xF8 + 16 = 0x108 gives 0x08, and 0x10 − 32 = −16 gives 0xF0.
TEST(RaisedSensitivity, AddsMaxWModulo256) {
  EXPECT_EQ(RaisedSensitivityLow(0xD0, 16), 0xE0);
  EXPECT_EQ(RaisedSensitivityLow(0xF8, 16), 0x08);
  EXPECT_EQ(RaisedSensitivityLow(0x10, -32), 0xF0);
}

}  // namespace
}  // namespace wb::datafiles
