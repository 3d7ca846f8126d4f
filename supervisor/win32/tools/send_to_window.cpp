// send_to_window.exe TITLE close|suspend|resume|resume-automatic: sends, as
// another program or the system would, WM_CLOSE or a WM_POWERBROADCAST
// notice to the top-level window with that title and waits until it has
// been handled. Exit code 0 when sent, 1 when there is no such window, 2 on
// a bad command line. Used by the Wine checks of the supervisor.
#include <cstdio>
#include <cstring>

#include "platform/win32/win32_api.h"

namespace {

struct Notice {
  const char* name;
  UINT message;
  WPARAM wParam;
};

constexpr Notice kNotices[] = {
    {"close", WM_CLOSE, 0},
    {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND},
    {"resume", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND},
    {"resume-automatic", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: send_to_window TITLE close|suspend|resume|resume-automatic\n");
    return 2;
  }
  const Notice* notice = nullptr;
  for (const Notice& candidate : kNotices) {
    if (std::strcmp(candidate.name, argv[2]) == 0) notice = &candidate;
  }
  if (!notice) {
    std::printf("unknown notice \"%s\"\n", argv[2]);
    return 2;
  }
  const HWND window = ::FindWindowA(nullptr, argv[1]);
  if (!window) {
    std::printf("no window \"%s\"\n", argv[1]);
    return 1;
  }
  ::SendMessageA(window, notice->message, notice->wParam, 0);
  std::printf("sent %s to \"%s\"\n", notice->name, argv[1]);
  return 0;
}
