#pragma once
// The tray icon's picture for the driver status, and the menu a click opens.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ports/tray_shell.h"

namespace wb::tray {

// The picture for `preMode` at animation frame `frame`; nullopt where the
// icon keeps its last picture (0, 6, 7, 8 and values nobody writes).
std::optional<uint32_t> IconFor(int32_t preMode, uint32_t frame);

// True for preMode 1 to 5, which animate.
bool IsBusy(int32_t preMode);

// Only a button release opens the menu; moves, presses and double-clicks do not.
bool OpensMenu(uint32_t mouseMessage);

// Calibrate (only while the driver tracks, preMode 9), Settings, About, Exit.
std::vector<platform::MenuItem> MenuFor(int32_t preMode);

}  // namespace wb::tray
