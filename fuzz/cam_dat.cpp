// cam.dat as the start-up's camera set-up and the sensitivity switches read it.
#include <cstddef>
#include <cstdint>

#include "datafiles/camera_settings.h"
#include "fuzz/support/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  wb::fuzz::MemoryFiles files(data + 1, size - 1, wb::fuzz::PieceSize(data[0]));
  const wb::datafiles::CameraFile camera = wb::datafiles::ReadCameraSettings(files);
  const wb::datafiles::SensitivityFile sensitivity = wb::datafiles::ReadSensitivitySetting(files);
  // Both read the same third setting from the same text.
  if (!(camera.settings[2] == sensitivity.setting)) wb::fuzz::InvariantBroken();
  (void)wb::datafiles::RaisedSensitivityLow(sensitivity.setting.low, data[0]);
  return 0;
}
