// control_rect.exe TITLE CONTROL_ID: prints "X Y WIDTH HEIGHT CHECK", the
// screen rectangle of the control with that id in the top-level window
// titled TITLE, so that a test can click it where a user would, and its
// check state (BM_GETCHECK: 1 ticked, 0 not, and 0 for other controls). Exit code 0, 1
// when there is no such window or control, 2 on a bad command line. Used by
// the Wine checks of the tray application.
#include <cstdio>
#include <cwchar>

#include "platform/win32/win32_api.h"

#include <shellapi.h>

// The titles are Chinese: the wide command line keeps them, the 8-bit argv
// of main() would not.
int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc != 3) {
    std::printf("usage: control_rect TITLE CONTROL_ID\n");
    return 2;
  }
  const HWND window = ::FindWindowW(nullptr, argv[1]);
  const HWND control = window ? ::GetDlgItem(window, static_cast<int>(std::wcstol(argv[2], nullptr, 10))) : nullptr;
  RECT rect{};
  if (!control || !::GetWindowRect(control, &rect)) {
    std::printf("no control %ls in that window\n", argv[2]);
    return 1;
  }
  const LRESULT check = ::SendMessageW(control, BM_GETCHECK, 0, 0);
  std::printf("%ld %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
              static_cast<long>(check));
  return 0;
}
