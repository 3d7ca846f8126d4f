#include "datafiles/hardware_parameters.h"

#include <algorithm>
#include <limits>
#include <string>

#include "datafiles/program_directory.h"
#include "datafiles/text_scanner.h"
#include "shared/debug_log.h"

namespace wb::datafiles {
namespace {

using shared::SharedBlock;
namespace offset = shared::offset;

// R and maxOn are stored scaled; a huge value saturates instead of
// overflowing.
int32_t SaturatingMultiply(int32_t value, int32_t factor) {
  const int64_t product = int64_t{value} * factor;
  return static_cast<int32_t>(
      std::clamp<int64_t>(product, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

struct VariantTexts {
  const char* versionHeader;
  const char* missingFileText;
  const char* missingFileCaption;
};

VariantTexts TextsOf(DriverVariant variant) {
  if (variant == DriverVariant::kUsb) {
    return {"Debug information. Zelvo system. ------- ZelvoHID_V2.7.0.5 -------- .\n",
            "Cannot open HW.txt for scale reading. Using default values.", "Zizu Dezediroriv Oduvuz"};
  }
  return {"Debug information. Zelvo COM V2600 -------- .\n",
          "Can't open HW.txt for scale reading, using default values.", "Marlet Technology"};
}

// One entry: the label token, then the value into its target, which keeps
// its value when the conversion fails.
class EntryReader {
 public:
  explicit EntryReader(platform::ByteSource& source) : scanner_(source) {}
  bool Decimal(int32_t& target) { return Label() && scanner_.ReadDecimal(target); }
  bool Hex(int32_t& target) { return Label() && scanner_.ReadHex(target); }
  bool Real(float& target) { return Label() && scanner_.ReadReal(target); }

 private:
  // A missing label means the file has ended: the value read then fails too.
  bool Label() { return scanner_.ReadToken(label_); }

  TextScanner scanner_;
  std::string label_;
};

void ReadDriverEntries(platform::ByteSource& file, HardwareParameters& p, SharedBlock& block) {
  EntryReader entry(file);
  entry.Decimal(p.rStart);
  entry.Decimal(p.h);
  entry.Hex(p.rMode);
  entry.Decimal(p.buffThr);
  entry.Decimal(p.r);
  p.r = SaturatingMultiply(p.r, 100);
  entry.Decimal(p.bwuse);
  entry.Decimal(p.maxW);
  entry.Decimal(p.preSet);
  entry.Decimal(p.v);
  entry.Decimal(p.side);
  entry.Decimal(p.calAlg);
  entry.Decimal(p.dL);
  entry.Decimal(p.dR);
  entry.Decimal(p.dT);
  entry.Decimal(p.dB);
  entry.Decimal(p.maxOn);
  p.maxOn = SaturatingMultiply(p.maxOn, 50);
  entry.Real(p.beepOn);
  entry.Decimal(p.dotOn);
  entry.Real(p.spX);
  entry.Real(p.spY);
  if (entry.Decimal(p.moveThr)) block.WriteWord(offset::kMoveThr, p.moveThr);
  if (entry.Decimal(p.hwEntry22)) block.WriteWord(offset::kHwEntry22, p.hwEntry22);
  if (entry.Decimal(p.vInfo)) block.WriteWord(offset::kVInfo, p.vInfo);
  entry.Decimal(p.bar);
  if (entry.Decimal(p.holdRightClickMode)) block.WriteWord(offset::kHoldRightClickMode, p.holdRightClickMode);
  if (entry.Decimal(p.signKMode)) block.WriteWord(offset::kSignKMode, p.signKMode);
  entry.Decimal(p.spare1);
  entry.Decimal(p.spare2);
  entry.Decimal(p.spare3);
  entry.Hex(p.vendorId);
  entry.Hex(p.productId);
}

void LogSummary(DriverVariant variant, const HardwareParameters& p, platform::Diagnostics& diagnostics,
                const SharedBlock& block) {
  const unsigned rMode = static_cast<unsigned>(p.rMode);
  const double beepOn = p.beepOn;
  const int32_t moveThr = block.ReadWord(offset::kMoveThr);
  if (variant == DriverVariant::kUsb) {
    LogDebug(diagnostics,
             "\nHW info: R_Start=%d,H=%d,R_Mode=%x BuffThr=%d,Side=%d,dL=%d dR=%d dT=%d dB=%d BeepOn=%f, "
             "DotOn=%d moveThr=%d",
             p.rStart, p.h, rMode, p.buffThr, p.side, p.dL, p.dR, p.dT, p.dB, beepOn, p.dotOn, moveThr);
  } else {
    LogDebug(diagnostics,
             "\nHW info: R_Start=%d,H=%d,R_Mode=%x YB=%d,Side=%d,dL=%d dR=%d dT=%d dB=%d BeepOn=%f, "
             "DotOn=%d moveThr=%d",
             p.rStart, p.h, rMode, p.buffThr, p.side, p.dL, p.dR, p.dT, p.dB, beepOn, p.dotOn, moveThr);
  }
  LogDebug(diagnostics, "R=%d bwuse=%d maxW=%d PreSet=%d V=%d Side=%d CalAlg=%d maxOn=%d", p.r, p.bwuse, p.maxW,
           p.preSet, p.v, p.side, p.calAlg, p.maxOn);
  LogDebug(diagnostics, "spX=%f,spY=%f, VInfo=%d, Bar=%d", static_cast<double>(p.spX), static_cast<double>(p.spY),
           block.ReadWord(offset::kVInfo), p.bar);
  if (variant == DriverVariant::kSerial) {
    LogDebug(diagnostics, "vendorID=%x, productID=%x", static_cast<unsigned>(p.vendorId),
             static_cast<unsigned>(p.productId));
  }
}

}  // namespace

HardwareParameters DefaultHardwareParameters(DriverVariant variant) {
  HardwareParameters parameters;
  parameters.buffThr = variant == DriverVariant::kUsb ? 88 : 800;
  return parameters;
}

HardwareParameters LoadHardwareParameters(DriverVariant variant, platform::Files& files,
                                          platform::Diagnostics& diagnostics, platform::Notices& notices,
                                          SharedBlock& block) {
  HardwareParameters parameters = DefaultHardwareParameters(variant);
  parameters.moveThr = block.ReadWord(offset::kMoveThr);
  parameters.hwEntry22 = block.ReadWord(offset::kHwEntry22);
  parameters.vInfo = block.ReadWord(offset::kVInfo);
  parameters.holdRightClickMode = block.ReadWord(offset::kHoldRightClickMode);
  parameters.signKMode = block.ReadWord(offset::kSignKMode);

  const std::string hwPath = ProgramFilePath(files, "HW.txt");
  LogDebug(diagnostics, "CheckHW:");
  LogDebug(diagnostics, "%s", hwPath.c_str());
  // The drivers only name these three; no program opens them.
  for (const char* named : {"refN.txt", "abc.dat", "scw_cal.dat"}) {
    LogDebug(diagnostics, "%s", ProgramFilePath(files, named).c_str());
  }

  std::unique_ptr<platform::ByteSource> file = files.OpenForReading(hwPath);
  const VariantTexts texts = TextsOf(variant);
  LogDebug(diagnostics, "%s", texts.versionHeader);
  if (!file) {
    notices.MessageBox(texts.missingFileText, texts.missingFileCaption);
    return parameters;
  }

  ReadDriverEntries(*file, parameters, block);
  // The USB driver closes the file before its summary, the serial one after.
  if (variant == DriverVariant::kUsb) file.reset();
  LogSummary(variant, parameters, diagnostics, block);
  file.reset();
  return parameters;
}

bool LoadTrayHardwareParameters(platform::Files& files, SharedBlock& block) {
  const std::unique_ptr<platform::ByteSource> file = files.OpenForReading(ProgramFilePath(files, "HW.txt"));
  if (!file) {
    block.WriteWord(offset::kVInfo, 0);
    return false;
  }
  EntryReader entry(*file);
  int32_t discardedInteger = 0;
  float discardedReal = 0.0f;
  for (int number = 1; number <= 16; ++number) entry.Decimal(discardedInteger);
  entry.Real(discardedReal);        // BeepOn
  entry.Decimal(discardedInteger);  // DotOn
  entry.Real(discardedReal);        // spX
  entry.Real(discardedReal);        // spY
  entry.Decimal(discardedInteger);  // moveThr: the drivers' to write
  // A block field keeps its value when its entry does not convert.
  const auto store = [&](size_t fieldOffset) {
    int32_t value = block.ReadWord(fieldOffset);
    if (entry.Decimal(value)) block.WriteWord(fieldOffset, value);
  };
  store(offset::kHwEntry22);
  store(offset::kVInfo);
  entry.Decimal(discardedInteger);  // Bar
  store(offset::kHoldRightClickMode);
  store(offset::kSignKMode);
  for (int spare = 1; spare <= 3; ++spare) entry.Decimal(discardedInteger);
  return true;
}

}  // namespace wb::datafiles
