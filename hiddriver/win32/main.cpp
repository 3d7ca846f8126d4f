// ZelvoHID.exe: the USB whiteboard driver. The engine does the work; this
// entry point only builds the Win32 ports and names the hidden window.
#include "hiddriver/usb_driver.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_os.h"
#include "platform/win32/win32_ui_loop.h"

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
  window.title = "ZelvoHID";
  window.aboutMenuText = LoadResourceString(kAboutStringResource);
  window.aboutText = "ZelvoHID USB whiteboard driver, version 2.7.0.5";
  if (window.aboutMenuText.empty()) window.aboutText.clear();  // no entry without its string
  os.UiLoopWindow().SetWindowOptions(window);
  return wb::hiddriver::RunUsbDriver(os.Ports());
}
