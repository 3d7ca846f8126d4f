/*
 * Loads image files and draws them through the GDI+ flat API, with owners that dispose images and
 * delete graphics objects when they leave scope. DrawImagesCentred wraps the device context once
 * and draws each placement in turn, loading its file afresh. CanLoad loads and discards an image
 * to test a path.
 */
#include "platform/win32/win32_gdiplus.h"

// WIN32_LEAN_AND_MEAN leaves out objidl.h, whose PROPID the GDI+ headers use.
#include <objidl.h>
#include <gdiplus.h>

#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_text.h"

namespace wb::platform::win32 {
namespace {

namespace flat = Gdiplus::DllExports;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;

struct GdipImageTraits {
  using Value = GpImage*;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { flat::GdipDisposeImage(value); }
};
using UniqueGdipImage = UniqueResource<GdipImageTraits>;

struct GdipGraphicsTraits {
  using Value = GpGraphics*;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { flat::GdipDeleteGraphics(value); }
};
using UniqueGdipGraphics = UniqueResource<GdipGraphicsTraits>;

UniqueGdipImage LoadImageFile(const std::string& path) {
  Gdiplus::GpBitmap* bitmap = nullptr;
  const std::wstring widePath = Utf8ToWide(path);
  // On failure an empty owner is returned, which DrawCentred and CanLoad treat as not loadable.
  if (flat::GdipCreateBitmapFromFile(widePath.c_str(), &bitmap) != Gdiplus::Ok) return {};
  return UniqueGdipImage(bitmap);
}

void DrawCentred(GpGraphics* graphics, const ImagePlacement& placement) {
  const UniqueGdipImage image = LoadImageFile(placement.path);
  if (!image) return;
  UINT width = 0;
  UINT height = 0;
  flat::GdipGetImageWidth(image.Get(), &width);
  flat::GdipGetImageHeight(image.Get(), &height);
  // Signed sizes keep the halving and subtraction signed: a 51x30 image on (100, 40) is drawn from
  // (75, 25).
  const INT w = static_cast<INT>(width);
  const INT h = static_cast<INT>(height);
  flat::GdipDrawImageRectI(graphics, image.Get(), placement.centreX - w / 2, placement.centreY - h / 2, w, h);
}

}  // namespace

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input{};
  input.GdiplusVersion = 1;
  // Only a successful start is shut down later.
  started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession() {
  if (started_) Gdiplus::GdiplusShutdown(token_);
}

void DrawImagesCentred(HDC dc, std::span<const ImagePlacement> images) {
  GpGraphics* graphics = nullptr;
  if (flat::GdipCreateFromHDC(dc, &graphics) != Gdiplus::Ok) return;
  // Deletes the graphics object when the function returns, after every image is drawn.
  const UniqueGdipGraphics owner(graphics);
  for (const ImagePlacement& placement : images) DrawCentred(graphics, placement);
}

// The test image is disposed as soon as this expression ends.
bool Win32Images::CanLoad(const std::string& path) { return static_cast<bool>(LoadImageFile(path)); }

}  // namespace wb::platform::win32
