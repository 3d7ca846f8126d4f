/*
 * Reads cam.dat beside the executable into three settings that start as the defaults, so anything
 * the file lacks keeps its default; the sensitivity reader reuses this full read.
 */
#include "datafiles/camera_settings.h"

#include "datafiles/program_directory.h"
#include "datafiles/text_scanner.h"

namespace wb::datafiles {

CameraFile ReadCameraSettings(platform::Files& files) {
  CameraFile camera;
  camera.path = ProgramFilePath(files, "cam.dat");
  const std::unique_ptr<platform::ByteSource> file = files.OpenForReading(camera.path);
  if (!file) return camera;
  camera.opened = true;
  TextScanner scanner(*file);
  // One nine-value read: a number missing or malformed ends it.
  const auto readByte = [&scanner](uint8_t& target) {
    int32_t value = 0;
    if (!scanner.ReadHex(value)) return false;
    // A value above 0xFF keeps only its low byte: 0x1D0 stores 0xD0.
    target = static_cast<uint8_t>(value & 0xFF);
    return true;
  };
  for (CameraRegisterSetting& setting : camera.settings) {
    // A failure inside a triple keeps the bytes already read and leaves the rest at their
    // defaults.
    if (!readByte(setting.reg) || !readByte(setting.high) || !readByte(setting.low)) break;
  }
  return camera;
}

SensitivityFile ReadSensitivitySetting(platform::Files& files) {
  const CameraFile camera = ReadCameraSettings(files);
  return {camera.path, camera.opened, camera.settings[2]};
}

uint8_t RaisedSensitivityLow(uint8_t low, int32_t maxW) {
  return static_cast<uint8_t>(low + static_cast<uint32_t>(maxW));
}

}  // namespace wb::datafiles
