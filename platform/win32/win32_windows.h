#pragma once
// Top-level windows found by title, and synchronous messages to them.
#include "platform/ports/windows.h"

namespace wb::platform::win32 {

class Win32Windows final : public Windows {
 public:
  WindowId FindByTitle(std::string_view title) override;
  intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

}  // namespace wb::platform::win32
