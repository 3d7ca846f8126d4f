#pragma once
// cam.dat: nine hexadecimal numbers, three camera register settings of
// register, value high byte, value low byte. Only the low 8 bits of each
// number count. The third setting is also the sensitivity register that the
// serial driver raises and restores.
#include <array>
#include <cstdint>
#include <string>

#include "platform/ports/files.h"

namespace wb::datafiles {

struct CameraRegisterSetting {
  uint8_t reg = 0;
  uint8_t high = 0;
  uint8_t low = 0;
  bool operator==(const CameraRegisterSetting&) const = default;
};

using CameraSettings = std::array<CameraRegisterSetting, 3>;

// In force without the file, and for every number a short file lacks.
constexpr CameraSettings kDefaultCameraSettings{{{0x35, 0x00, 0x18}, {0x09, 0x00, 0xD0}, {0x09, 0x00, 0xD0}}};

struct CameraFile {
  std::string path;     // for the caller's "CfgCam:" log
  bool opened = false;  // the caller logs "read from cam.dat" / "Create dat" / "no cam data"
  CameraSettings settings = kDefaultCameraSettings;
};

// All three settings, for the camera set-up at start-up. Reading stops at
// the first number that does not convert.
CameraFile ReadCameraSettings(platform::Files& files);

struct SensitivityFile {
  std::string path;
  bool opened = false;
  CameraRegisterSetting setting = kDefaultCameraSettings[2];
};

// The third setting only (the first six numbers are read and skipped), for
// the sensitivity switches, which read the file each time they run.
SensitivityFile ReadSensitivitySetting(platform::Files& files);

// The raised sensitivity: the low byte plus HW.txt's maxW, modulo 256
// (0xF8 raised by 16 wraps to 0x08).
uint8_t RaisedSensitivityLow(uint8_t low, int32_t maxW);

}  // namespace wb::datafiles
