#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_tray_resources.h"

namespace wb::platform::win32 {
namespace {

COLORREF ToColorRef(uint32_t rgb) {
  return RGB(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);  // 0x00BBGGRR
}

// BeginPaint / EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope() { ::EndPaint(window_, &paint_); }
  HDC Dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_ = nullptr;
};

}  // namespace

Win32CalibrationWindow::Win32CalibrationWindow(HINSTANCE instance, TrayEventRoute& route, const Win32TrayShell& owner)
    : instance_(instance), route_(route), owner_(owner) {}

bool Win32CalibrationWindow::Open(std::string_view title, ScreenSize size) {
  window_.Reset(::CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_CALIBRATION_SCREEN), owner_.Window(),
                                     &ForwardingDialogProcedure<Win32CalibrationWindow>,
                                     reinterpret_cast<LPARAM>(this)));
  HWND window = window_.Get();
  if (!window) return false;
  ::SetWindowTextW(window, Utf8ToWide(title).c_str());
  ::SetWindowPos(window, nullptr, 0, 0, size.width, size.height, SWP_NOZORDER);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::ShowWindow(window, SW_SHOW);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(window);
  ::SetFocus(window);  // Esc reaches the window as WM_KEYDOWN
  return true;
}

void Win32CalibrationWindow::Redraw(const CalibrationScene& scene) {
  scene_ = scene;
  if (window_) ::InvalidateRect(window_.Get(), nullptr, FALSE);
}

// As EndDialog does, the window goes once the handler that ends it has
// returned: a driver's SendMessage (code 5) is held for the screen's own
// wait only, not for the destruction (which under Wine, with no window
// manager, can take two seconds more).
void Win32CalibrationWindow::End(bool /*ok*/) {
  const HWND window = window_.Release();
  if (window && !::PostMessageW(window, kDestroyMessage, 0, 0)) ::DestroyWindow(window);
}

void Win32CalibrationWindow::Report(void (TrayEvents::*event)()) {
  if (route_.events) (route_.events->*event)();
}

INT_PTR Win32CalibrationWindow::OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // An ended screen waits for its destruction: nothing reaches the logic.
  if (dialog != window_.Get() && message != kDestroyMessage && message != WM_PAINT && message != WM_ERASEBKGND) {
    return message == kCalibrationReportMessage ? DialogResult(dialog, 0) : FALSE;
  }
  switch (message) {
    case kCalibrationReportMessage:
      if (route_.events) route_.events->OnCalibrationReport(wParam, lParam);
      return DialogResult(dialog, 0);
    case WM_CLOSE: Report(&TrayEvents::OnCalibrationClose); return TRUE;
    case kDestroyMessage: ::DestroyWindow(dialog); return TRUE;
    case WM_COMMAND:
      // The cancel command follows the close rule; OK does nothing.
      if (LOWORD(wParam) == IDCANCEL) Report(&TrayEvents::OnCalibrationClose);
      return TRUE;
    case WM_LBUTTONUP: Report(&TrayEvents::OnCalibrationAbortInput); return TRUE;
    case WM_KEYDOWN:
      if (wParam != VK_ESCAPE) return FALSE;
      Report(&TrayEvents::OnCalibrationAbortInput);
      return TRUE;
    case WM_MOUSEMOVE:
      ::SetFocus(dialog);  // keys go to the screen, whatever had the focus
      return FALSE;
    case WM_ERASEBKGND: return DialogResult(dialog, 1);  // the paint covers everything
    case WM_PAINT: Paint(dialog); return TRUE;
    default: return FALSE;
  }
}

void Win32CalibrationWindow::Paint(HWND window) {
  const PaintScope paint(window);
  RECT client{};
  ::GetClientRect(window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const UniqueMemoryDc buffer(::CreateCompatibleDC(paint.Dc()));
  const UniqueGdiObject bitmap(::CreateCompatibleBitmap(paint.Dc(), width, height));
  if (!buffer || !bitmap) return;
  {
    const SelectionScope selected(buffer.Get(), bitmap.Get());
    const UniqueGdiObject background(::CreateSolidBrush(ToColorRef(scene_.background)));
    ::FillRect(buffer.Get(), &client, static_cast<HBRUSH>(background.Get()));
    DrawImagesCentred(buffer.Get(), scene_.images);
    ::BitBlt(paint.Dc(), 0, 0, width, height, buffer.Get(), 0, 0, SRCCOPY);
  }
}

}  // namespace wb::platform::win32
