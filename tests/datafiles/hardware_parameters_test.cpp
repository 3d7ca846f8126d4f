/*
 * Tests how HW.txt is loaded, for the USB and the serial driver and for the tray. The driver
 * loader takes 31 entries by position, each a label and a value. It ignores the labels, reads some
 * values as hex (R_Mode, vendorID, productID), scales R by 100 and maxOn by 50, and keeps the
 * variant's defaults for entries the file does not reach. It also moves some entries into the
 * shared block, logs the paths and a summary, and shows a message box when the file is missing.
 * The tray loader writes only the shared block's words.
 */
#include "datafiles/hardware_parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/recording_diagnostics.h"
#include "platform/sim/sim_files.h"

namespace wb::datafiles {

// Beside the enum, where the test's printer finds it.
void PrintTo(DriverVariant variant, std::ostream* out) { *out << (variant == DriverVariant::kUsb ? "Usb" : "Serial"); }

namespace {

using platform::sim::PatternSource;
using platform::sim::RecordingDiagnostics;
using platform::sim::RecordingNotices;
using platform::sim::SimFiles;
namespace offset = shared::offset;

constexpr const char* kModulePath = "C:\\Board\\ZelvoHID.exe";
constexpr const char* kHwPath = "C:\\Board\\HW.txt";

// The labels in file order. The loader never checks them, so they only make the generated files
// readable.
constexpr std::array<const char*, 31> kLabels{"R_Start",   "H",         "R_Mode", "BuffThr", "R",
                                              "bwuse",     "maxW",      "PreSet", "V",       "Side",
                                              "CalAlg",    "dL",        "dR",     "dT",      "dB",
                                              "maxOn",     "BeepOn",    "DotOn",  "spX",     "spY",
                                              "moveThr",   "HwEntry22", "VInfo",  "Bar",     "HoldRightClickMode",
                                              "SignKMode", "spare1",    "spare2", "spare3",  "vendorID",
                                              "productID"};

using Values = std::array<std::string, 31>;

// One value per label. R_Mode "2a" and vendorID "4b8" have no prefix because those entries are
// read as hex. R "3" becomes 300 and maxOn "4" becomes 200 after scaling.
const Values kTypicalValues{"150", "1000", "2a", "90", "3",  "1",   "20", "2",   "3",     "4",  "5",
                            "6",   "7",    "8",  "9",  "4",  "0.5", "0",  "2.5", "-1.25", "11", "12",
                            "13",  "14",   "1",  "0",  "21", "22",  "23", "4b8", "1"};

// What a driver holds after reading kTypicalValues.
HardwareParameters TypicalParameters(DriverVariant variant) {
  // Starts from the variant's defaults, so any field these assignments leave out keeps its
  // default.
  HardwareParameters p = DefaultHardwareParameters(variant);
  p.rStart = 150, p.h = 1000, p.rMode = 0x2a, p.buffThr = 90, p.r = 300, p.bwuse = 1, p.maxW = 20, p.preSet = 2;
  p.v = 3, p.side = 4, p.calAlg = 5, p.dL = 6, p.dR = 7, p.dT = 8, p.dB = 9, p.maxOn = 200, p.beepOn = 0.5f;
  p.dotOn = 0, p.spX = 2.5f, p.spY = -1.25f, p.moveThr = 11, p.hwEntry22 = 12, p.vInfo = 13, p.bar = 14;
  p.holdRightClickMode = 1, p.signKMode = 0, p.spare1 = 21, p.spare2 = 22, p.spare3 = 23;
  p.vendorId = 0x4b8, p.productId = 1;
  return p;
}

// The label for entry i is labels[i % size], so a one-label list repeats that label for all 31
// entries. An empty list would divide by zero, so every caller passes at least one label.
std::string HwText(const Values& values, const std::vector<std::string>& labels,
                   const std::string& separator = "\r\n") {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += labels[i % labels.size()] + " " + values[i] + separator;
  return text;
}

std::vector<std::string> DescriptiveLabels() { return {kLabels.begin(), kLabels.end()}; }

class HardwareFileTest : public testing::TestWithParam<DriverVariant> {
 protected:
  // The module path sets the directory the loader looks in: every logged path begins with
  // C:\Board\.
  HardwareFileTest() { files.SetModulePath(kModulePath); }

  HardwareParameters Load() { return LoadHardwareParameters(GetParam(), files, diagnostics, notices, block); }

  SimFiles files;
  RecordingDiagnostics diagnostics;
  RecordingNotices notices;
  // Private memory behind the SharedBlock lets each test set and read block words without a
  // mapping shared between processes.
  shared::PrivateBlock memory;
  shared::SharedBlock block{memory.Memory()};
};

std::string VersionHeader(DriverVariant variant) {
  return variant == DriverVariant::kUsb ? "Debug information. Zelvo system. ------- ZelvoHID_V2.7.0.5 -------- .\n"
                                        : "Debug information. Zelvo COM V2600 -------- .\n";
}

// With no file, the parameters take moveThr and signKMode from the words already in the block, and
// the block keeps its value.
TEST_P(HardwareFileTest, MissingFileShowsTheMessageAndKeepsDefaultsAndBlock) {
  block.WriteWord(offset::kMoveThr, 5);
  block.WriteWord(offset::kSignKMode, 1);

  const HardwareParameters parameters = Load();

  HardwareParameters expected = DefaultHardwareParameters(GetParam());
  expected.moveThr = 5;
  expected.signKMode = 1;
  EXPECT_EQ(parameters, expected);
  // The buffThr default differs by variant: 88 for USB, 800 for serial.
  EXPECT_EQ(parameters.buffThr, GetParam() == DriverVariant::kUsb ? 88 : 800);
  EXPECT_EQ(block.ReadWord(offset::kMoveThr), 5);
  const RecordingNotices::Box box =
      GetParam() == DriverVariant::kUsb
          ? RecordingNotices::Box{"Cannot open HW.txt for scale reading. Using default values.",
                                  "Zizu Dezediroriv Oduvuz"}
          : RecordingNotices::Box{"Can't open HW.txt for scale reading, using default values.", "Marlet Technology"};
  EXPECT_EQ(notices.Boxes(), std::vector{box});
  // No summary lines: the paths and the version header only.
  EXPECT_EQ(diagnostics.DebugLines(),
            (std::vector<std::string>{"CheckHW:", kHwPath, "C:\\Board\\refN.txt", "C:\\Board\\abc.dat",
                                      "C:\\Board\\scw_cal.dat", VersionHeader(GetParam())}));
}

TEST_P(HardwareFileTest, TypicalFileFillsParametersBlockAndSummary) {
  files.AddFile(kHwPath, HwText(kTypicalValues, DescriptiveLabels()));
  block.WriteWord(offset::kMoveThr, 99);

  // The block's 99 must be overwritten by the file's moveThr of 11.
  EXPECT_EQ(Load(), TypicalParameters(GetParam()));

  EXPECT_EQ(block.ReadWord(offset::kMoveThr), 11);
  EXPECT_EQ(block.ReadWord(offset::kHwEntry22), 12);
  EXPECT_EQ(block.ReadWord(offset::kVInfo), 13);
  EXPECT_EQ(block.ReadWord(offset::kHoldRightClickMode), 1);
  EXPECT_EQ(block.ReadWord(offset::kSignKMode), 0);
  EXPECT_TRUE(notices.Boxes().empty());
  std::vector<std::string> expectedLog{"CheckHW:",
                                       kHwPath,
                                       "C:\\Board\\refN.txt",
                                       "C:\\Board\\abc.dat",
                                       "C:\\Board\\scw_cal.dat",
                                       VersionHeader(GetParam())};
  // The first summary line names entry 4 BuffThr in the USB driver and YB in the serial one. Only
  // the serial driver adds a vendorID/productID line.
  if (GetParam() == DriverVariant::kUsb) {
    expectedLog.push_back(
        "\nHW info: R_Start=150,H=1000,R_Mode=2a BuffThr=90,Side=4,dL=6 dR=7 dT=8 dB=9 BeepOn=0.500000, DotOn=0 "
        "moveThr=11");
  } else {
    expectedLog.push_back(
        "\nHW info: R_Start=150,H=1000,R_Mode=2a YB=90,Side=4,dL=6 dR=7 dT=8 dB=9 BeepOn=0.500000, DotOn=0 "
        "moveThr=11");
  }
  expectedLog.push_back("R=300 bwuse=1 maxW=20 PreSet=2 V=3 Side=4 CalAlg=5 maxOn=200");
  expectedLog.push_back("spX=2.500000,spY=-1.250000, VInfo=13, Bar=14");
  if (GetParam() == DriverVariant::kSerial) expectedLog.push_back("vendorID=4b8, productID=1");
  EXPECT_EQ(diagnostics.DebugLines(), expectedLog);

  // Only HW.txt is opened, and it is closed again.
  const SimFiles::Usage usage = files.UsageOf(kHwPath);
  EXPECT_EQ(usage.opens, 1);
  EXPECT_EQ(usage.closes, 1);
  // refN.txt is logged as a path but never opened.
  EXPECT_EQ(files.UsageOf("C:\\Board\\refN.txt").opens, 0);
}

TEST_P(HardwareFileTest, LabelsAndSeparatorsDoNotMatter) {
  struct LabelCase {
    const char* name;
    std::vector<std::string> labels;
    std::string separator;
  };
  const LabelCase cases[] = {
      {"all x", {"x"}, "\n"},
      {"tabs and blank lines", DescriptiveLabels(), "\t\r\n\r\n  "},
      {"label of 99 characters", {std::string(99, 'L')}, " "},
      {"over-long label", {std::string(5000, 'L')}, " "},
      {"binary junk labels", {std::string("\0\xff\x80#", 4)}, "\n"},
  };
  // Each case replaces the same file, so every Load reads only that case's text.
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    files.AddFile(kHwPath, HwText(kTypicalValues, c.labels, c.separator));
    EXPECT_EQ(Load(), TypicalParameters(GetParam()));
  }
}

// Every entry as a number, by its position (1-based), for comparing files
// entry by entry.
double EntryValue(const HardwareParameters& p, int entry) {
  const double values[] = {
      double(p.rStart),    double(p.h),         double(p.rMode),  double(p.buffThr), double(p.r),
      double(p.bwuse),     double(p.maxW),      double(p.preSet), double(p.v),       double(p.side),
      double(p.calAlg),    double(p.dL),        double(p.dR),     double(p.dT),      double(p.dB),
      double(p.maxOn),     double(p.beepOn),    double(p.dotOn),  double(p.spX),     double(p.spY),
      double(p.moveThr),   double(p.hwEntry22), double(p.vInfo),  double(p.bar),     double(p.holdRightClickMode),
      double(p.signKMode), double(p.spare1),    double(p.spare2), double(p.spare3),  double(p.vendorId),
      double(p.productId)};
  return values[entry - 1];
}

TEST_P(HardwareFileTest, ShortFileKeepsDefaultsForTheRest) {
  // The file ends after `complete` entries, or inside the next one.
  struct ShortCase {
    int complete;
    std::string tail;
  };
  // Each tail is a cut-off label or a label with no value. {30, "productID "} stops right before
  // the last value.
  const ShortCase cases[] = {{0, ""}, {5, "R"}, {16, ""}, {20, "moveThr"}, {22, ""}, {30, "productID "}};
  const HardwareParameters defaults = DefaultHardwareParameters(GetParam());
  const HardwareParameters typical = TypicalParameters(GetParam());
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.complete << " entries, then '" << c.tail << "'");
    std::string text;
    for (int i = 0; i < c.complete; ++i) text += std::string(kLabels[i]) + " " + kTypicalValues[i] + "\n";
    files.AddFile(kHwPath, text + c.tail);
    const HardwareParameters parameters = Load();
    for (int entry = 1; entry <= 31; ++entry) {
      // Entries the file completes take the typical value, and all later ones keep the default.
      // For example, {5, "R"} gives typical values for entries 1 to 5 and defaults from entry 6
      // on.
      const double expected = EntryValue(entry <= c.complete ? typical : defaults, entry);
      EXPECT_EQ(EntryValue(parameters, entry), expected) << "entry " << entry;
    }
    // A file that exists but is short shows no message box.
    EXPECT_TRUE(notices.Boxes().empty());
  }
}

TEST_P(HardwareFileTest, ValueThatDoesNotConvertShiftsTheFollowingEntries) {
  // Every value is a plain number 1nn (nn = entry); PreSet holds a word.
  Values values;
  for (int entry = 1; entry <= 31; ++entry) values[entry - 1] = std::to_string(100 + entry);
  // Index 7 is entry 8, PreSet.
  values[7] = "oops";
  files.AddFile(kHwPath, HwText(values, {"x"}));

  const HardwareParameters p = Load();

  // Before the word: as written.
  EXPECT_EQ(p.rStart, 101);
  // R_Mode is read as hex, so "103" gives 0x103.
  EXPECT_EQ(p.rMode, 0x103);
  EXPECT_EQ(p.maxW, 107);
  // PreSet fails on the word; V takes the word as its label and fails on V's
  // label; from Side on each entry gets the value written one entry earlier.
  EXPECT_EQ(p.preSet, 0);
  EXPECT_EQ(p.v, 0);
  EXPECT_EQ(p.side, 109);
  // maxOn gets entry 15's "115", scaled by 50.
  EXPECT_EQ(p.maxOn, 115 * 50);
  EXPECT_EQ(p.beepOn, 116.0f);
  EXPECT_EQ(p.spY, 119.0f);
  EXPECT_EQ(block.ReadWord(offset::kMoveThr), 120);
  EXPECT_EQ(block.ReadWord(offset::kSignKMode), 125);
  EXPECT_EQ(p.spare3, 128);
  // vendorID gets entry 29's "129" and reads it as hex.
  EXPECT_EQ(p.vendorId, 0x129);
  EXPECT_EQ(p.productId, 0x130);
}

constexpr uint64_t kFourGigabytes = uint64_t{4} << 30;

// A 4 GiB generated file starts with a valid head and then repeats junk. Loading must stop after
// the 31 entries, which the byte count under 64 KiB confirms.
TEST_P(HardwareFileTest, HugeFileIsNotReadWhole) {
  const std::string head = HwText(kTypicalValues, DescriptiveLabels());
  files.AddGeneratedFile(
      kHwPath, [head] { return std::make_unique<PatternSource>(head, std::string("junk\0\xff ", 7), kFourGigabytes); });

  EXPECT_EQ(Load(), TypicalParameters(GetParam()));
  EXPECT_LT(files.UsageOf(kHwPath).bytesRead, 64u * 1024);
}

TEST_P(HardwareFileTest, HugeNumbersSaturate) {
  Values values = kTypicalValues;
  // 99999999999 × 100 lies far above INT32_MAX, so R clamps to it.
  values[4] = "99999999999";  // R, × 100
  // -300000000 × 50 is -1.5e10, below INT32_MIN, so maxOn clamps to it.
  values[15] = "-300000000";  // maxOn, × 50
  files.AddFile(kHwPath, HwText(values, {"x"}));
  const HardwareParameters p = Load();
  EXPECT_EQ(p.r, INT32_MAX);
  EXPECT_EQ(p.maxOn, INT32_MIN);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, HardwareFileTest, testing::Values(DriverVariant::kUsb, DriverVariant::kSerial),
                         [](const auto& info) { return info.param == DriverVariant::kUsb ? "Usb" : "Serial"; });

class TrayHardwareFileTest : public testing::Test {
 protected:
  TrayHardwareFileTest() {
    files.SetModulePath("C:\\Tray\\Velmora.exe");
    // Every watched word starts at -7, so a word the loader leaves alone still reads -7.
    for (size_t field : kFields) block.WriteWord(field, -7);
  }

  // The five block words the tray test watches, in the order Fields() returns them.
  static constexpr std::array<size_t, 5> kFields{offset::kMoveThr, offset::kHwEntry22, offset::kVInfo,
                                                 offset::kHoldRightClickMode, offset::kSignKMode};
  std::array<int32_t, 5> Fields() const {
    std::array<int32_t, 5> words{};
    for (size_t i = 0; i < kFields.size(); ++i) words[i] = block.ReadWord(kFields[i]);
    return words;
  }

  SimFiles files;
  shared::PrivateBlock memory;
  shared::SharedBlock block{memory.Memory()};
};

TEST_F(TrayHardwareFileTest, MissingFileClearsVInfoOnly) {
  // With no file the tray returns false and sets only VInfo, to 0.
  EXPECT_FALSE(LoadTrayHardwareParameters(files, block));
  EXPECT_EQ(Fields(), (std::array<int32_t, 5>{-7, -7, 0, -7, -7}));
}

TEST_F(TrayHardwareFileTest, StoresEntries22To26ButNotMoveThr) {
  Values values = kTypicalValues;
  values[2] = "22";  // R_Mode as the shipped file writes it
  files.AddFile("C:\\Tray\\HW.txt", HwText(values, DescriptiveLabels()));
  EXPECT_TRUE(LoadTrayHardwareParameters(files, block));
  // MoveThr keeps -7. Entries 22 to 26 land as written: 12, 13, 1, 0.
  EXPECT_EQ(Fields(), (std::array<int32_t, 5>{-7, 12, 13, 1, 0}));
}

TEST_F(TrayHardwareFileTest, PrefixedRModeShiftsTheTraysEntries) {
  // The tray reads R_Mode as decimal: "0x22" gives 0 and leaves "x22" as the
  // next label, so every later entry gets the value written one entry earlier.
  Values values = kTypicalValues;
  values[2] = "0x22";
  values[16] = "1", values[18] = "2", values[19] = "3";  // reals written as integers
  files.AddFile("C:\\Tray\\HW.txt", HwText(values, DescriptiveLabels()));
  EXPECT_TRUE(LoadTrayHardwareParameters(files, block));
  // The words shift by one entry: the HwEntry22 word gets entry 21's 11, VInfo gets 12,
  // HoldRightClickMode gets Bar's 14, and SignKMode gets 1.
  EXPECT_EQ(Fields(), (std::array<int32_t, 5>{-7, 11, 12, 14, 1}));
}

}  // namespace
}  // namespace wb::datafiles
