// Zelvo.exe: the supervisor. Its logic runs on the Win32 ports; this entry
// point only builds them and describes the hidden main window.
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_os.h"
#include "platform/win32/win32_ui_loop.h"
#include "supervisor/supervisor.h"

namespace {

constexpr int kAboutStringResource = 101;

std::string LoadResourceString(int id) {
  char text[256] = {};
  const int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wb::platform::win32::Win32Os os;
  wb::platform::win32::UiLoopWindowOptions window;
  window.title = "Zelvo";
  // Invisible and never activated: a zero-size tool window far off the screen.
  window.x = -500;
  window.y = -500;
  window.noActivate = true;
  window.aboutMenuText = LoadResourceString(kAboutStringResource);
  window.aboutText = "Zelvo whiteboard receiver supervisor, version 2.7.0.5";
  if (window.aboutMenuText.empty()) window.aboutText.clear();  // no entry without its string
  os.UiLoopWindow().SetWindowOptions(window);
  return wb::supervisor::RunSupervisor(os.Ports());
}
