// pointer_probe.exe MS: the pointer and its left button as Windows sees them,
// every 10 ms for MS milliseconds, one line each: "T X Y DOWN", T being the
// milliseconds since the probe started and DOWN 1 while the left button is
// down. The main job under Wine reads it to tell a
// pointer that follows the pen from one the driver has let go of: the X
// server sees the pointer's moves but not the buttons the driver presses.
#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32_api.h"

namespace {

constexpr DWORD kIntervalMs = 10;

DWORD WINAPI ReadLeftButton(void* down) {
  *static_cast<bool*>(down) = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
  return 0;
}

// The left button, asked on a thread of its own: Wine answers
// GetAsyncKeyState for a key that was up from a cache of the calling thread
// for up to 50 ms, so a thread that asks every 10 ms would see a press up to
// 50 ms late. (The pointer is asked on the main thread: a new thread that
// asks it opens a display connection of its own.)
bool LeftButtonDown() {
  bool down = false;
  const HANDLE thread = ::CreateThread(nullptr, 0, ReadLeftButton, &down, 0, nullptr);
  if (thread == nullptr) return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return down;
}

}  // namespace

int main(int argc, char** argv) {
  const long duration = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (duration <= 0) {
    std::printf("usage: pointer_probe MS\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const auto elapsedMs = [&] {
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  };
  while (elapsedMs() < static_cast<double>(duration)) {
    const double before = elapsedMs();
    POINT position{};
    const bool valid = ::GetCursorPos(&position) != 0;
    const bool down = LeftButtonDown();
    const double ms = (before + elapsedMs()) / 2;
    if (valid) {
      std::printf("%.1f %ld %ld %d\n", ms, position.x, position.y, down ? 1 : 0);
      std::fflush(stdout);
    }
    ::Sleep(kIntervalMs);
  }
  return 0;
}
