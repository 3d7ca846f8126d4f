// report_to_screen.exe REPORT...: sends message 3034 to the window titled
// "SCWCAL_WINDOW" the way a driver's calibration run does, one SendMessage
// per report, in order: "X,Y" is a target at screen pixel (X, Y), "code:N"
// an end or error code (wParam N, lParam 0). Exit code 0 when every report
// was sent, 1 when there is no such window, 2 on a bad argument. Used by
// the Wine checks of the tray application. Each line printed tells how long
// the screen held the sender, as a driver waits in its SendMessage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/win32_api.h"
#include "shared/shared_block.h"

namespace {

struct Report {
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

bool Parse(const char* text, Report& report) {
  char* end = nullptr;
  if (std::strncmp(text, "code:", 5) == 0) {
    report = {static_cast<WPARAM>(std::strtol(text + 5, &end, 10)), 0};
    return *end == '\0';
  }
  const long x = std::strtol(text, &end, 10);
  if (*end != ',') return false;
  const long y = std::strtol(end + 1, &end, 10);
  report = {static_cast<WPARAM>(x), static_cast<LPARAM>(y)};
  return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  const HWND window = ::FindWindowA(nullptr, wb::shared::names::kCalibrationWindowTitle);
  if (!window) {
    std::printf("no window \"%s\"\n", wb::shared::names::kCalibrationWindowTitle);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    Report report;
    if (!Parse(argv[i], report)) {
      std::printf("bad report \"%s\"\n", argv[i]);
      return 2;
    }
    const DWORD before = ::GetTickCount();
    const LRESULT result = ::SendMessageA(window, wb::shared::kCalibrationReportMessage, report.wParam, report.lParam);
    const DWORD held = ::GetTickCount() - before;
    std::printf("sent %s: %ld in %lu ms\n", argv[i], static_cast<long>(result), static_cast<unsigned long>(held));
    std::fflush(stdout);
  }
  return 0;
}
