#pragma once
// config.txt: what a driver running without the tray application takes for
// its calibration grid and calibration request. Four values, "%d %d %f %d":
// `RefNy`, `sideSpace`, a ratio and `CalibF`.
#include <cstdint>

#include "datafiles/hardware_parameters.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/files.h"
#include "shared/shared_block.h"

namespace wb::datafiles {

// Opened by bare name, that is from the current directory, not the
// program's.
constexpr const char* kStandaloneConfigFile = "config.txt";

struct StandaloneConfig {
  int32_t refNy = 0;
  int32_t sideSpace = 0;
  float ratio = 0.0f;  // stays 0 without the file
  int32_t calibF = 0;

  // trunc(refNy × ratio) in float arithmetic; saturated, 0 for NaN.
  int32_t RefNx() const;
};

// Reads config.txt over `config`: reading stops at the first value that does
// not convert, and every value not read keeps what `config` held. False
// when the file is absent.
bool ReadStandaloneConfig(platform::Files& files, StandaloneConfig& config);

// The drivers' stand-alone step: read config.txt over the block's `RefNy`,
// `sideSpace` and `CalibF`, store them and `RefNx` into the block, and log
// them. The USB driver then lowers `RefNx` and `RefNy` to 8 when larger; the
// serial one prefixes its log line with "Run alone: " and leaves the limit
// to its target layout.
void ApplyStandaloneConfig(DriverVariant variant, platform::Files& files, platform::Diagnostics& diagnostics,
                           shared::SharedBlock& block);

}  // namespace wb::datafiles
