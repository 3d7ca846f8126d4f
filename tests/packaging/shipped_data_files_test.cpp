// The HW.txt and refN.txt that the package installs hold exactly the values
// the programs use when the files are missing, read by every reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "datafiles/calibration_margin.h"
#include "datafiles/hardware_parameters.h"
#include "platform/sim/sim_files.h"
#include "tests/support/recording_diagnostics.h"

namespace wb::datafiles {
namespace {

using platform::sim::RecordingDiagnostics;
using platform::sim::RecordingNotices;
using platform::sim::SimFiles;
namespace offset = shared::offset;

constexpr const char* kProgramPath = "C:\\Program Files\\Board\\Velmora.exe";
constexpr const char* kHwPath = "C:\\Program Files\\Board\\HW.txt";
constexpr const char* kRefNPath = "C:\\Program Files\\Board\\refN.txt";

std::string ShippedFile(const std::string& name) {
  std::ifstream file(std::string(SHIPPED_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << "no shipped " << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The block fields HW.txt writes, as one value to compare.
struct HwBlockFields {
  int32_t moveThr, hwEntry22, vInfo, holdRightClickMode, signKMode;
  bool operator==(const HwBlockFields&) const = default;
};

HwBlockFields FieldsOf(const shared::SharedBlock& block) {
  return {block.ReadWord(offset::kMoveThr), block.ReadWord(offset::kHwEntry22), block.ReadWord(offset::kVInfo),
          block.ReadWord(offset::kHoldRightClickMode), block.ReadWord(offset::kSignKMode)};
}

// One reading of HW.txt by a driver into a fresh block; without `content`
// the file is missing.
struct DriverReading {
  HardwareParameters parameters;
  HwBlockFields fields;
};

DriverReading ReadAsDriver(DriverVariant variant, const std::string* content) {
  SimFiles files;
  files.SetModulePath(kProgramPath);
  if (content) files.AddFile(kHwPath, *content);
  RecordingDiagnostics diagnostics;
  RecordingNotices notices;
  shared::PrivateBlock memory;
  shared::SharedBlock block{memory.Memory()};
  HardwareParameters parameters = LoadHardwareParameters(variant, files, diagnostics, notices, block);
  return {parameters, FieldsOf(block)};
}

HwBlockFields ReadAsTray(const std::string* content) {
  SimFiles files;
  files.SetModulePath(kProgramPath);
  if (content) files.AddFile(kHwPath, *content);
  shared::PrivateBlock memory;
  shared::SharedBlock block{memory.Memory()};
  EXPECT_EQ(LoadTrayHardwareParameters(files, block), content != nullptr);
  return FieldsOf(block);
}

TEST(ShippedDataFiles, UsbDriverReadsTheMissingFileDefaults) {
  const std::string shipped = ShippedFile("HW.txt");
  const DriverReading withFile = ReadAsDriver(DriverVariant::kUsb, &shipped);
  const DriverReading withoutFile = ReadAsDriver(DriverVariant::kUsb, nullptr);
  EXPECT_EQ(withFile.parameters, withoutFile.parameters);
  EXPECT_EQ(withFile.fields, withoutFile.fields);
}

// One file serves both drivers; entry 4, which only reaches the log, has
// the USB driver's default (88; the serial driver's own is 800).
TEST(ShippedDataFiles, SerialDriverReadsTheMissingFileDefaultsButEntry4) {
  const std::string shipped = ShippedFile("HW.txt");
  const DriverReading withFile = ReadAsDriver(DriverVariant::kSerial, &shipped);
  const DriverReading withoutFile = ReadAsDriver(DriverVariant::kSerial, nullptr);
  HardwareParameters expected = withoutFile.parameters;
  expected.buffThr = DefaultHardwareParameters(DriverVariant::kUsb).buffThr;
  EXPECT_EQ(withFile.parameters, expected);
  EXPECT_EQ(withFile.fields, withoutFile.fields);
}

TEST(ShippedDataFiles, TrayReadsTheMissingFileDefaults) {
  const std::string shipped = ShippedFile("HW.txt");
  EXPECT_EQ(ReadAsTray(&shipped), ReadAsTray(nullptr));
}

// The readers fall back to the defaults for entries a short file lacks, so
// the comparisons above would pass on a short file too: the file must spell
// out all 31 entries, each a label and a value without a "0x" prefix (which
// would shift the tray's decimal reader).
TEST(ShippedDataFiles, HwTxtSpellsOutAllEntries) {
  std::istringstream tokens(ShippedFile("HW.txt"));
  std::string label, value;
  int entries = 0;
  while (tokens >> label >> value) {
    ++entries;
    EXPECT_EQ(value.rfind("0x", 0), std::string::npos) << "entry " << entries << " has a 0x prefix";
  }
  EXPECT_EQ(entries, 31);
  EXPECT_FALSE(tokens >> label) << "a label without a value at the end";
}

TEST(ShippedDataFiles, RefNTxtGivesTheDefaultMargin) {
  SimFiles files;
  files.SetModulePath(kProgramPath);
  files.AddFile(kRefNPath, ShippedFile("refN.txt"));
  EXPECT_EQ(ReadCalibrationMargin(files), kDefaultSideSpace);
}

}  // namespace
}  // namespace wb::datafiles
