#pragma once
// The primary display and the calibration dots drawn straight onto it.
#include <cstdint>

namespace wb::platform {

struct ScreenSize {
  int32_t width = 0;   // SM_CXSCREEN
  int32_t height = 0;  // SM_CYSCREEN
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual ScreenSize PrimarySize() = 0;
  // A circle outline of the given colour (0x00BBGGRR) on the desktop.
  virtual void DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour) = 0;
  // Asks every window to repaint, which wipes the drawn circles.
  virtual void RepaintAll() = 0;
};

}  // namespace wb::platform
