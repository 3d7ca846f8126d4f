#include "datafiles/hardware_parameters.h"

#include <algorithm>
#include <limits>
#include <optional>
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

// HW.txt's layout, once for every reader: one row per entry in file order.
// The drivers read each entry into its field (a real, or an integer in
// decimal or hexadecimal), scale some, and write some into the block; the
// tray reads the first 29 in decimal (reals as reals) and writes only the
// block fields it shares.
struct HwEntry {
  int32_t HardwareParameters::*integer = nullptr;
  float HardwareParameters::*real = nullptr;
  bool hex = false;                       // the drivers read it in hexadecimal
  int32_t scale = 1;                      // the drivers keep it multiplied
  std::optional<size_t> blockField = {};  // written when it converts
  bool trayStores = false;                // the tray writes that block field too
};

using P = HardwareParameters;
// clang-format off
constexpr HwEntry kHwEntries[] = {
    {&P::rStart}, {&P::h}, {&P::rMode, nullptr, true}, {&P::buffThr}, {&P::r, nullptr, false, 100},
    {&P::bwuse}, {&P::maxW}, {&P::preSet}, {&P::v}, {&P::side}, {&P::calAlg},
    {&P::dL}, {&P::dR}, {&P::dT}, {&P::dB}, {&P::maxOn, nullptr, false, 50},
    {nullptr, &P::beepOn}, {&P::dotOn}, {nullptr, &P::spX}, {nullptr, &P::spY},
    {&P::moveThr, nullptr, false, 1, offset::kMoveThr},
    {&P::hwEntry22, nullptr, false, 1, offset::kHwEntry22, true},
    {&P::vInfo, nullptr, false, 1, offset::kVInfo, true},
    {&P::bar},
    {&P::holdRightClickMode, nullptr, false, 1, offset::kHoldRightClickMode, true},
    {&P::signKMode, nullptr, false, 1, offset::kSignKMode, true},
    {&P::spare1}, {&P::spare2}, {&P::spare3},
    {&P::vendorId, nullptr, true}, {&P::productId, nullptr, true},
};
// clang-format on
constexpr size_t kTrayEntries = 29;  // through the third spare

void ReadDriverEntries(platform::ByteSource& file, HardwareParameters& p, SharedBlock& block) {
  EntryReader entry(file);
  for (const HwEntry& row : kHwEntries) {
    if (row.real) {
      entry.Real(p.*row.real);
      continue;
    }
    int32_t& value = p.*row.integer;
    const bool converted = row.hex ? entry.Hex(value) : entry.Decimal(value);
    if (row.scale != 1) value = SaturatingMultiply(value, row.scale);
    if (converted && row.blockField) block.WriteWord(*row.blockField, value);
  }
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
  for (size_t number = 0; number < kTrayEntries; ++number) {
    const HwEntry& row = kHwEntries[number];
    if (row.real) {
      float discarded = 0.0f;
      entry.Real(discarded);
    } else if (row.trayStores) {
      // A block field keeps its value when its entry does not convert.
      int32_t value = block.ReadWord(*row.blockField);
      if (entry.Decimal(value)) block.WriteWord(*row.blockField, value);
    } else {
      int32_t discarded = 0;  // R_Mode too: the tray reads every integer in decimal
      entry.Decimal(discarded);
    }
  }
  return true;
}

}  // namespace wb::datafiles
