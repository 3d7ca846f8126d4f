#pragma once
// Top-level windows of other processes, found by title.
#include <cstdint>
#include <string_view>

namespace wb::platform {

using WindowId = uintptr_t;  // 0: no window
constexpr WindowId kNoWindow = 0;

class Windows {
 public:
  virtual ~Windows() = default;
  virtual WindowId FindByTitle(std::string_view title) = 0;
  // Synchronous SendMessage; 0 when the window is gone.
  virtual intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

}  // namespace wb::platform
