#pragma once
// The PNG skins of the calibration screen through the GDI+ flat interface:
// the library's start-up token, loading an image file, and drawing images
// centred on points.
#include <cstdint>
#include <span>

#include "platform/ports/tray_shell.h"
#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

// GdiplusStartup (version 1, no debug callback, background thread and
// external codecs allowed) for the owner's lifetime; GdiplusShutdown after.
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool Started() const { return started_; }

 private:
  ULONG_PTR token_ = 0;
  bool started_ = false;
};

// Draws each image at its natural size centred on its point (halves rounded
// down), reading its file again; a file that does not load draws nothing.
void DrawImagesCentred(HDC dc, std::span<const ImagePlacement> images);

class Win32Images final : public Images {
 public:
  bool CanLoad(const std::string& path) override;
};

}  // namespace wb::platform::win32
