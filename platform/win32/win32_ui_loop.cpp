/*
 * Runs the user-interface side of a program that has no visible window. One zero-size, off-screen
 * tool window owns the timers, the device and power notices and the About entry; EnsureWindow
 * creates it on the first call that needs it. EnsureWindow stores the Window record in the
 * window's GWLP_USERDATA, and WindowProcedure reads it back to turn WM_TIMER, WM_DEVICECHANGE,
 * WM_POWERBROADCAST and WM_CLOSE into UiEvents for the handler given to Run. Run pumps messages
 * until WM_QUIT, which Quit brings about by posting a private message to the window. Options must
 * be set before that first call, and an optional owned closing window forwards WM_CLOSE to the
 * main one.
 */
#include "platform/win32/win32_ui_loop.h"

#include "platform/win32/win32_api.h"
// dbt.h needs the types of windows.h first.
#include <dbt.h>

#include "platform/win32/win32_device_notification.h"
#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {
namespace {

constexpr const char* kWindowClass = "WbHiddenDialog";
constexpr const char* kClosingWindowClass = "WbClosingWindow";
// WindowProcedure answers this with PostQuitMessage, which posts WM_QUIT to the calling thread, so
// the quit reaches the thread whose loop dispatches this window's messages.
constexpr UINT kQuitMessage = WM_APP + 1;
constexpr LONG kApplicationWindowBit = WS_EX_APPWINDOW;  // 0x40000
constexpr LONG kToolWindowBit = WS_EX_TOOLWINDOW;        // 0x80

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Passes a close on to its owner (the main window), then goes itself.
LRESULT CALLBACK ClosingWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    if (HWND owner = ::GetWindow(window, GW_OWNER)) ::SendMessageA(owner, WM_CLOSE, 0, 0);
  }
  // SendMessageA waits until the owner's procedure has turned the close into a close-request
  // event; DefWindowProcA then destroys this window on WM_CLOSE.
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

struct Win32UiLoop::Window {
  // Declared first, so the window goes last: after its device notices and
  // the closing window it owns.
  UniqueWindow handle;
  UniqueWindow closingWindow;
  UiHandler handler;
  DeviceNotification notification;
  UiLoopWindowOptions options;

  void Deliver(const UiEvent& event) {
    if (handler) handler(event);
  }
};

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until EnsureWindow stores the pointer right after creation, so messages sent during
  // CreateWindowExA go to the default procedure.
  auto* self = reinterpret_cast<Win32UiLoop::Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER: {
      UiEvent event;
      event.kind = UiEvent::Kind::kTimer;
      event.timerId = static_cast<uint32_t>(wParam);
      self->Deliver(event);
      return 0;
    }
    case WM_DEVICECHANGE: {
      ::FlashWindow(window, TRUE);
      UiEvent event;
      event.kind = UiEvent::Kind::kDeviceChange;
      event.eventCode = static_cast<uint32_t>(wParam);
      const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
      // Some device-change events carry no record in lParam; deviceType is then 0.
      event.deviceType = header ? header->dbch_devicetype : 0;
      self->Deliver(event);
      // TRUE grants a device-change query, such as a request to remove a device, instead of
      // refusing it.
      return TRUE;
    }
    case WM_POWERBROADCAST: {
      UiEvent event;
      event.kind = UiEvent::Kind::kPowerBroadcast;
      event.eventCode = static_cast<uint32_t>(wParam);
      self->Deliver(event);
      // TRUE also grants a suspend query.
      return TRUE;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of system-menu commands, so they are masked off;
      // kAboutCommand 16 (0x10) passes the mask unchanged and stays below the system's own SC_
      // commands.
      if ((wParam & 0xFFF0) == Win32UiLoop::kAboutCommand) {
        ::MessageBoxA(window, self->options.aboutText.c_str(), self->options.title.c_str(), MB_OK);
        return 0;
      }
      break;
    case WM_CLOSE: {
      UiEvent event;
      event.kind = UiEvent::Kind::kCloseRequest;
      self->Deliver(event);
      // Returning 0 without DefWindowProcA keeps the window alive; ending the loop is left to the
      // handler, for example by calling Quit.
      return 0;
    }
    case kQuitMessage: ::PostQuitMessage(0); return 0;
    default: break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void SetAboutEntry(UiLoopWindowOptions& options, int menuStringId, std::string aboutText) {
  char text[256] = {};
  const int length = ::LoadStringA(::GetModuleHandleA(nullptr), menuStringId, text, sizeof text);
  options.aboutMenuText.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
  // LoadStringA copies at most 255 characters plus the terminator and returns 0 when the resource
  // is missing; both texts then end up empty, and EnsureWindow adds no About entry.
  options.aboutText = options.aboutMenuText.empty() ? std::string() : std::move(aboutText);
}

Win32UiLoop::Win32UiLoop() = default;

Win32UiLoop::~Win32UiLoop() = default;

void Win32UiLoop::SetWindowOptions(UiLoopWindowOptions options) { options_ = std::move(options); }

Win32UiLoop::Window& Win32UiLoop::EnsureWindow() {
  if (window_) return *window_;
  window_ = std::make_unique<Window>();
  window_->options = options_;
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  windowClass.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(options_.iconResource));
  ::RegisterClassA(&windowClass);

  // Off the screen, with no size, and a tool window: nothing on the task bar.
  const DWORD noActivate = options_.noActivate ? WS_EX_NOACTIVATE : 0;
  const HWND handle = ::CreateWindowExA(kToolWindowBit | noActivate, kWindowClass, options_.title.c_str(),
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU, options_.x, options_.y, 0, 0, nullptr,
                                        nullptr, instance, nullptr);
  window_->handle.Reset(handle);
  // A failed creation still leaves window_ set, so later calls get the same handle-less Window
  // back and never try to create it again.
  if (!handle) return *window_;
  ::SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window_.get()));
  LONG exStyle = ::GetWindowLongA(handle, GWL_EXSTYLE);
  // WS_EX_APPWINDOW would give the window a task-bar button despite the tool style, so it is
  // cleared and the tool bit is set again.
  exStyle = (exStyle & ~kApplicationWindowBit) | kToolWindowBit;
  ::SetWindowLongA(handle, GWL_EXSTYLE, exStyle);
  ::SetWindowPos(handle, nullptr, options_.x, options_.y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);

  // The entry's id is kAboutCommand, which WindowProcedure matches on WM_SYSCOMMAND to show
  // aboutText.
  if (!options_.aboutText.empty()) {
    if (HMENU systemMenu = ::GetSystemMenu(handle, FALSE)) {
      ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuA(systemMenu, MF_STRING, kAboutCommand, options_.aboutMenuText.c_str());
    }
  }
  // LoadIconA gives null when iconResource names no icon in the module; no icon is sent then.
  if (HICON icon = windowClass.hIcon) {
    ::SendMessageA(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageA(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  ::ShowWindow(handle, SW_SHOWNOACTIVATE);
  return *window_;
}

void Win32UiLoop::RegisterHidDeviceNotices() {
  Window& window = EnsureWindow();
  // The notification is registered once per window; later calls leave it as it is.
  if (!window.notification) window.notification = RegisterHidInterfaceNotification(window.handle.Get());
}

bool Win32UiLoop::OpenClosingWindow(std::string_view title) {
  Window& window = EnsureWindow();
  // A second call returns true and keeps the first window and its title.
  if (window.closingWindow) return true;
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  // The window is owned by the main window, so ClosingWindowProcedure's GW_OWNER lookup finds the
  // main window and turns an outside WM_CLOSE into a close request.
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &ClosingWindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClosingWindowClass;
  ::RegisterClassA(&windowClass);
  // A shown tool window at the main window's place, with no size: other
  // programs find it by its title; nobody sees it.
  window.closingWindow.Reset(::CreateWindowExA(kToolWindowBit | WS_EX_NOACTIVATE, kClosingWindowClass,
                                               std::string(title).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                               options_.x, options_.y, 0, 0, window.handle.Get(), nullptr, instance,
                                               nullptr));
  if (!window.closingWindow) return false;
  ::ShowWindow(window.closingWindow.Get(), SW_SHOWNOACTIVATE);
  return true;
}

bool Win32UiLoop::SetTimer(uint32_t id, uint32_t periodMs) {
  // Timers live on the main window, so each tick arrives as WM_TIMER with the id in wParam and
  // reaches the handler as timerId; setting the same id again replaces its timer.
  return ::SetTimer(EnsureWindow().handle.Get(), id, periodMs, nullptr) != 0;
}

void Win32UiLoop::KillTimer(uint32_t id) {
  // Before the window exists there is no timer to kill, and nothing is created here.
  if (window_ && window_->handle) ::KillTimer(window_->handle.Get(), id);
}

void Win32UiLoop::Run(UiHandler handler) {
  Window& window = EnsureWindow();
  // Messages handled before this point produce no events, because Deliver skips them while no
  // handler is set.
  window.handler = std::move(handler);
  MSG message;
  // GetMessageA returns 0 for WM_QUIT and -1 on error; either ends the loop.
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

void Win32UiLoop::Quit() {
  // Returns at once; Run returns after the window has handled the message and WM_QUIT has come
  // through.
  if (window_ && window_->handle) ::PostMessageA(window_->handle.Get(), kQuitMessage, 0, 0);
}

}  // namespace wb::platform::win32
