/*
 * Pure functions that turn the preMode read from the shared block into the tray icon's picture and
 * its menu. IsBusy marks the animated range from kBlockAttached to kCalibrating. IconFor picks a
 * fixed picture or a busy frame, OpensMenu filters the icon's mouse messages, and MenuFor lists
 * the commands.
 */
#include "tray/tray_menu.h"

#include "shared/shared_block.h"
#include "tray/tray_resources.h"

namespace wb::tray {

using shared::PreMode;

bool IsBusy(int32_t preMode) {
  return preMode >= static_cast<int32_t>(PreMode::kBlockAttached) &&
         preMode <= static_cast<int32_t>(PreMode::kCalibrating);
}

std::optional<uint32_t> IconFor(int32_t preMode, uint32_t frame) {
  if (preMode == static_cast<int32_t>(PreMode::kStopped)) return icon::kNoDriver;
  if (preMode == static_cast<int32_t>(PreMode::kRunning)) return icon::kReady;
  // The modulo keeps the index within 0 to 2 for any frame: frame 1 gives 148, frame 2 gives 149
  // and frame 3 gives 146.
  if (IsBusy(preMode)) return icon::kBusyFrames[frame % 3];
  return std::nullopt;
}

bool OpensMenu(uint32_t mouseMessage) {
  return mouseMessage == platform::kTrayLeftButtonUp || mouseMessage == platform::kTrayRightButtonUp;
}

std::vector<platform::MenuItem> MenuFor(int32_t preMode) {
  std::vector<platform::MenuItem> items;
  if (preMode == static_cast<int32_t>(PreMode::kRunning)) {
    items.push_back({command::kCalibrate, text::kCalibrate, icon::kCalibrate});
  }
  items.push_back({command::kSettings, text::kSettings, icon::kSettings});
  items.push_back({command::kAbout, text::kAbout, icon::kAbout});
  items.push_back({command::kExit, text::kExit, icon::kExit});
  return items;
}

}  // namespace wb::tray
