#pragma once
// Dialog procedures that forward to an object: the object's address travels
// in CreateDialogParamW's / DialogBoxParamW's parameter and is kept in
// DWLP_USER.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

// Handler: INT_PTR OnMessage(HWND dialog, UINT message, WPARAM, LPARAM).
template <typename Handler>
INT_PTR CALLBACK ForwardingDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  auto* handler = reinterpret_cast<Handler*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  return handler ? handler->OnMessage(dialog, message, wParam, lParam) : FALSE;
}

// A dialog procedure's answer to a message whose result is not TRUE/FALSE.
inline INT_PTR DialogResult(HWND dialog, LRESULT result) {
  ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
  return TRUE;
}

// The string resource, or the UTF-8 text when it has no resource id.
std::wstring LoadUiText(HINSTANCE instance, uint32_t stringId, std::string_view utf8);

}  // namespace wb::platform::win32
