/*
 * Finds top-level windows by their exact title and sends them messages, with a WindowId holding
 * the HWND value.
 */
#include "platform/win32/win32_windows.h"

#include <string>

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

WindowId Win32Windows::FindByTitle(std::string_view title) {
  return reinterpret_cast<WindowId>(::FindWindowA(nullptr, std::string(title).c_str()));
}

intptr_t Win32Windows::Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // For kNoWindow the result is 0, and no message is sent.
  if (window == kNoWindow) return 0;
  return ::SendMessageA(reinterpret_cast<HWND>(window), message, wParam, lParam);
}

}  // namespace wb::platform::win32
