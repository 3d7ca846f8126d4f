#pragma once
// HW.txt: 31 entries, each a label token (any text, ignored) and a value.
// Only the position of an entry gives its meaning; there is no key matching.
#include <cstdint>

#include "platform/ports/diagnostics.h"
#include "platform/ports/files.h"
#include "platform/ports/user_signals.h"
#include "shared/shared_block.h"

namespace wb::datafiles {

// The two drivers read HW.txt alike but for a few defaults and texts.
enum class DriverVariant {
  kUsb,     // ZelvoHID
  kSerial,  // ZelvoCom
};

// The drivers' copy of HW.txt, in file order. Entries 21 to 23, 25 and 26
// live in the shared block; here they hold what the block held after reading.
struct HardwareParameters {
  int32_t rStart = 200;
  int32_t h = 1239;
  int32_t rMode = 0x22;
  int32_t buffThr = 88;  // "YB" in the serial driver, whose default is 800
  int32_t r = 0;         // as written × 100
  int32_t bwuse = 0;
  int32_t maxW = 16;  // the serial driver adds it to the raised camera sensitivity
  int32_t preSet = 0;
  int32_t v = 0;
  int32_t side = 0;
  int32_t calAlg = 0;
  int32_t dL = 0;
  int32_t dR = 0;
  int32_t dT = 0;
  int32_t dB = 0;
  int32_t maxOn = 0;    // as written × 50
  float beepOn = 1.0f;  // zero silences the driver's beeps
  int32_t dotOn = 1;    // non-zero: circle each calibration target
  float spX = 0.0f;     // tolerance in pixels beyond the screen edges
  float spY = 0.0f;
  int32_t moveThr = 0;    // block 0xE0
  int32_t hwEntry22 = 0;  // block 0xE4
  int32_t vInfo = 0;      // block 0xE8
  int32_t bar = 1;
  int32_t holdRightClickMode = 0;  // block 0x108
  int32_t signKMode = 0;           // block 0x10C
  int32_t spare1 = 0;
  int32_t spare2 = 0;
  int32_t spare3 = 0;
  int32_t vendorId = 0;   // USB driver: one more vendor id accepted when opening the board
  int32_t productId = 0;  // the product id that goes with it

  bool operator==(const HardwareParameters&) const = default;
};

// The built-in values, in force for every entry the file does not supply.
HardwareParameters DefaultHardwareParameters(DriverVariant variant);

// The drivers' reader. Logs the paths of HW.txt, refN.txt, abc.dat and
// scw_cal.dat (only HW.txt is opened), reads HW.txt into the parameters and
// the block, and logs a summary. A missing file costs a message box (which
// waits for the user) and leaves the defaults; this cannot fail.
HardwareParameters LoadHardwareParameters(DriverVariant variant, platform::Files& files,
                                          platform::Diagnostics& diagnostics, platform::Notices& notices,
                                          shared::SharedBlock& block);

// The tray application's reader: the first 29 entries (every integer
// decimal, R_Mode included), of which it keeps entries 22, 23, 25 and 26 in
// the block. Without the file it sets VInfo to 0 and nothing else. True when
// the file opened.
bool LoadTrayHardwareParameters(platform::Files& files, shared::SharedBlock& block);

}  // namespace wb::datafiles
