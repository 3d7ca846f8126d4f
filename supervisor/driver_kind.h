#pragma once
// The two driver programs the supervisor runs, and what it remembers of them.
#include <cstdint>

#include "shared/shared_block.h"

namespace wb::supervisor {

// The driver the supervisor last started successfully (`activeDriver`).
enum class DriverKind : int16_t {
  kNone = 0,
  kSerial = 1,  // ZelvoCom
  kUsb = 2,     // ZelvoHID
};

// The drivers a suspend (or the resume itself) stopped, so that the resume
// can bring the same one back: 1 ZelvoCom, 2 ZelvoHID, 3 both. It lives from
// the suspend to the resume and is dropped by any start or termination in
// between, as a new `activeDriver` replaces it.
enum class StoppedDrivers : int16_t {
  kNone = 0,
  kSerial = 1,
  kUsb = 2,
  kBoth = 3,
};

inline StoppedDrivers operator|(StoppedDrivers a, DriverKind b) {
  return static_cast<StoppedDrivers>(static_cast<int16_t>(a) | static_cast<int16_t>(b));
}

// Executable names, also the text searched for in module paths.
inline const char* ProgramName(DriverKind kind) {
  return kind == DriverKind::kSerial ? shared::names::kSerialDriverExe : shared::names::kHidDriverExe;
}

}  // namespace wb::supervisor
