#include "platform/win32/win32_screen.h"

#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {
namespace {

// The drivers' calibration dots are drawn with a solid pen 5 pixels wide.
constexpr int kDotPenWidth = 5;

// The device context of the whole screen, released with the window it
// belongs to (none: the desktop).
class ScreenDc {
 public:
  ScreenDc() : dc_(::GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects an object into a DC and puts the previous one back.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace

ScreenSize Win32Screen::PrimarySize() { return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }

void Win32Screen::DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour) {
  ScreenDc screen;
  if (screen.Get() == nullptr) return;
  UniqueGdiObject pen{::CreatePen(PS_SOLID, kDotPenWidth, colour)};
  if (!pen) return;
  // Declared after the pen, the guards put the DC's own objects back before
  // the pen is deleted.
  SelectedObject selectedPen{screen.Get(), pen.Get()};
  SelectedObject hollowBrush{screen.Get(), ::GetStockObject(HOLLOW_BRUSH)};
  ::Ellipse(screen.Get(), centreX - radius, centreY - radius, centreX + radius, centreY + radius);
}

void Win32Screen::RepaintAll() {
  // No window: every window repaints; no erase, the windows paint over the dots.
  ::InvalidateRect(nullptr, nullptr, FALSE);
}

}  // namespace wb::platform::win32
