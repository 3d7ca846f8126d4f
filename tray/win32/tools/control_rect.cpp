// control_rect.exe TITLE CONTROL_ID: prints "X Y WIDTH HEIGHT", the screen
// rectangle of the control with that id in the top-level window titled
// TITLE (UTF-8), so that a test can click it where a user would. Exit code
// 0, 1 when there is no such window or control, 2 on a bad command line.
// Used by the Wine checks of the tray application.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32_api.h"

namespace {

std::wstring Wide(const char* utf8) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring text(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: control_rect TITLE CONTROL_ID\n");
    return 2;
  }
  const HWND window = ::FindWindowW(nullptr, Wide(argv[1]).c_str());
  const HWND control = window ? ::GetDlgItem(window, std::atoi(argv[2])) : nullptr;
  RECT rect{};
  if (!control || !::GetWindowRect(control, &rect)) {
    std::printf("no control %s in \"%s\"\n", argv[2], argv[1]);
    return 1;
  }
  std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  return 0;
}
