// ZelvoCom.exe: the serial whiteboard driver, a plain Win32 program. The
// engine does the work on the main thread; this file adds the hidden message
// window through which outside programs ask whether a receiver driver runs.
#include "comdriver/serial_driver.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_os.h"
#include "shared/shared_block.h"

namespace {

// What the window procedure keeps: the event it signals, created on the
// first request and held until the process ends, so an asker that opens it
// later still finds it signalled.
struct MessageWindowState {
  wb::platform::win32::UniqueHandle responseSignal;
};

LRESULT CALLBACK MessageWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == wb::shared::kResponseSignalMessage) {
    auto* state = reinterpret_cast<MessageWindowState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Manual reset, not signalled when new: whoever waits on it resets it.
    if (state && !state->responseSignal) {
      state->responseSignal.Reset(::CreateEventA(nullptr, TRUE, FALSE, wb::shared::names::kResponseEvent));
    }
    if (state && state->responseSignal) ::SetEvent(state->responseSignal.Get());
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

void MessageWindowThread() {
  MessageWindowState state;
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &MessageWindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = wb::shared::names::kSerialMessageWindowClass;
  ::RegisterClassA(&windowClass);
  const wb::platform::win32::UniqueWindow window{::CreateWindowExA(
      WS_EX_TOPMOST, wb::shared::names::kSerialMessageWindowClass, wb::shared::names::kSerialMessageWindowTitle,
      WS_POPUP, 0, 0, 2, 2, nullptr, nullptr, instance, &state)};
  if (!window) return;
  ::ShowWindow(window.Get(), SW_HIDE);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Lives until the process ends: the mutex and the block's view are in it.
  wb::platform::win32::Win32Os os;
  wb::comdriver::SerialDriver driver(os.Ports(), &MessageWindowThread);
  return driver.Main();
}
