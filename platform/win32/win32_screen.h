#pragma once
// The primary display: its size, calibration dots on the desktop, repaint.
#include "platform/ports/screen.h"

namespace wb::platform::win32 {

class Win32Screen final : public Screen {
 public:
  ScreenSize PrimarySize() override;
  void DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour) override;
  void RepaintAll() override;
};

}  // namespace wb::platform::win32
