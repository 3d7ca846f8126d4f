/*
 * Loads the standalone settings over the values already in the shared block and writes the result
 * back, with RefNx derived as refNy times ratio. Fields that the file does not supply keep the
 * block's values. The USB variant then caps both counts at 8, though its log still shows the
 * uncapped values.
 */
#include "datafiles/standalone_config.h"

#include <algorithm>
#include <cmath>

#include "datafiles/text_scanner.h"
#include "shared/debug_log.h"

namespace wb::datafiles {
namespace {

namespace offset = shared::offset;

// The USB driver's calibration screen has room for at most 8 × 8 targets.
constexpr int32_t kMaxStandaloneTargets = 8;

}  // namespace

int32_t StandaloneConfig::RefNx() const {
  const float product = static_cast<float>(refNy) * ratio;
  // Converting a float outside int32 range is undefined: saturate instead.
  if (std::isnan(product)) return 0;
  // A float cannot hold INT32_MAX exactly, so the test is against 2^31. Below that bound the value
  // truncates toward zero: refNy 5 with ratio 1.5 gives 7.
  if (product >= 2147483648.0f) return INT32_MAX;
  if (product <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(product);
}

bool ReadStandaloneConfig(platform::Files& files, StandaloneConfig& config) {
  const std::unique_ptr<platform::ByteSource> file = files.OpenForReading(kStandaloneConfigFile);
  if (!file) return false;
  TextScanner scanner(*file);
  // One "%d %d %f %d": the first failure ends the read.
  scanner.ReadDecimal(config.refNy) && scanner.ReadDecimal(config.sideSpace) && scanner.ReadReal(config.ratio) &&
      scanner.ReadDecimal(config.calibF);
  // True whenever the file opened, even if no value converted.
  return true;
}

void ApplyStandaloneConfig(DriverVariant variant, platform::Files& files, platform::Diagnostics& diagnostics,
                           shared::SharedBlock& block) {
  StandaloneConfig config;
  config.refNy = block.RefNy();
  config.sideSpace = block.SideSpace();
  config.calibF = block.CalibF();
  ReadStandaloneConfig(files, config);

  const int32_t refNx = config.RefNx();
  block.WriteWord(offset::kRefNy, config.refNy);
  block.WriteWord(offset::kSideSpace, config.sideSpace);
  block.SetCalibF(config.calibF);
  block.WriteWord(offset::kRefNx, refNx);

  if (variant == DriverVariant::kSerial) {
    LogDebug(diagnostics, "Run alone: refN=%d,%d, sideSpace=%d, CalibF=%d", refNx, config.refNy, config.sideSpace,
             config.calibF);
    return;
  }
  LogDebug(diagnostics, "refN=%d,%d, sideSpace=%d, CalibF=%d", refNx, config.refNy, config.sideSpace, config.calibF);
  // This only caps from above: a zero or negative count passes unchanged.
  block.WriteWord(offset::kRefNx, std::min(refNx, kMaxStandaloneTargets));
  block.WriteWord(offset::kRefNy, std::min(config.refNy, kMaxStandaloneTargets));
}

}  // namespace wb::datafiles
