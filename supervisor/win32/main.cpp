// Zelvo.exe: the supervisor. Its logic runs on the Win32 ports; this entry
// point only builds them and describes the hidden main window.
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_os.h"
#include "platform/win32/win32_ui_loop.h"
#include "platform/win32/suite_version.h"
#include "supervisor/supervisor.h"

namespace {

constexpr int kAboutStringResource = 101;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wb::platform::win32::Win32Os os;
  wb::platform::win32::UiLoopWindowOptions window;
  window.title = "Zelvo";
  // Invisible and never activated: a zero-size tool window far off the screen.
  window.x = -500;
  window.y = -500;
  window.noActivate = true;
  SetAboutEntry(window, kAboutStringResource, "Zelvo whiteboard receiver supervisor, version " WB_VERSION_TEXT);
  os.UiLoopWindow().SetWindowOptions(window);
  return wb::supervisor::RunSupervisor(os.Ports());
}
