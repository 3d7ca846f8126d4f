// pointer_probe.exe MS: the pointer and its left button as Windows sees them,
// every 10 ms for MS milliseconds, one line each: "X Y DOWN", DOWN being 1
// while the left button is down. The main job under Wine reads it to tell a
// pointer that follows the pen from one the driver has let go of: the X
// server sees the pointer's moves but not the buttons the driver presses.
#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32_api.h"

namespace {

constexpr DWORD kIntervalMs = 10;

}  // namespace

int main(int argc, char** argv) {
  const long duration = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (duration <= 0) {
    std::printf("usage: pointer_probe MS\n");
    return 2;
  }
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(duration);
  while (::GetTickCount64() < end) {
    POINT position{};
    if (::GetCursorPos(&position)) {
      const bool down = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
      std::printf("%ld %ld %d\n", position.x, position.y, down ? 1 : 0);
      std::fflush(stdout);
    }
    ::Sleep(kIntervalMs);
  }
  return 0;
}
