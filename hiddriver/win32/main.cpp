// ZelvoHID.exe: the USB whiteboard driver. Its logic runs on the Win32
// ports; this entry point only builds them and names the hidden window.
#include "hiddriver/usb_driver.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_os.h"
#include "platform/win32/win32_ui_loop.h"
#include "platform/win32/suite_version.h"

namespace {

constexpr int kAboutStringResource = 101;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wb::platform::win32::Win32Os os;
  wb::platform::win32::UiLoopWindowOptions window;
  window.title = "ZelvoHID";
  SetAboutEntry(window, kAboutStringResource, "ZelvoHID USB whiteboard driver, version " WB_VERSION_TEXT);
  os.UiLoopWindow().SetWindowOptions(window);
  return wb::hiddriver::RunUsbDriver(os.Ports());
}
