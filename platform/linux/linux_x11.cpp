/*
 * Wraps one X display connection per object for screen size, XTest pointer input and root-window
 * drawing. State opens the display lazily on the first call made under its mutex and remembers
 * whether XTest is there. Every public method takes that mutex before touching the display. Output
 * that the methods send is flushed at once, because no event loop reads from this connection.
 */
#include "platform/linux/linux_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>

namespace wb::platform::linuxos {

namespace {
// Line width in pixels of the circles that DrawCircle draws.
constexpr int kDotPenWidth = 5;
}

struct X11Display::State {
  std::mutex mutex;
  // After one failed open, the display is never tried again by this object.
  bool tried = false;
  Display* display = nullptr;
  bool xtest = false;

  // Under the lock.
  Display* Get() {
    if (!tried) {
      tried = true;
      display = ::XOpenDisplay(nullptr);
      int event = 0, error = 0, major = 0, minor = 0;
      xtest = display != nullptr && ::XTestQueryExtension(display, &event, &error, &major, &minor);
    }
    return display;
  }
};

X11Display::X11Display() : state_(std::make_unique<State>()) {}

X11Display::~X11Display() {
  // The destructor closes the display without taking the mutex.
  if (state_->display != nullptr) ::XCloseDisplay(state_->display);
}

bool X11Display::Available() {
  std::lock_guard lock(state_->mutex);
  return state_->Get() != nullptr;
}

std::optional<ScreenSize> X11Display::PrimarySize() {
  std::lock_guard lock(state_->mutex);
  Display* display = state_->Get();
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  // This fallback is the whole X screen. For example, two 1920x1080 monitors side by side give
  // 3840x1080, while the primary output alone gives 1920x1080.
  ScreenSize size{DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
  int event = 0, error = 0;
  // Without XRandR the whole-screen size is returned.
  if (!::XRRQueryExtension(display, &event, &error)) return size;
  XRRScreenResources* resources = ::XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr) return size;
  const RROutput primary = ::XRRGetOutputPrimary(display, root);
  std::optional<ScreenSize> found;
  for (int i = 0; i < resources->noutput && !found; ++i) {
    // With a primary output set, only that output is considered. If it has no active CRTC, the
    // whole-screen size is returned.
    if (primary != None && resources->outputs[i] != primary) continue;
    XRROutputInfo* output = ::XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (output != nullptr && output->crtc != None) {
      if (XRRCrtcInfo* crtc = ::XRRGetCrtcInfo(display, resources, output->crtc)) {
        if (crtc->width > 0 && crtc->height > 0) {
          found = ScreenSize{static_cast<int32_t>(crtc->width), static_cast<int32_t>(crtc->height)};
        }
        ::XRRFreeCrtcInfo(crtc);
      }
    }
    if (output != nullptr) ::XRRFreeOutputInfo(output);
  }
  ::XRRFreeScreenResources(resources);
  return found.value_or(size);
}

bool X11Display::MovePointer(int32_t x, int32_t y) {
  std::lock_guard lock(state_->mutex);
  Display* display = state_->Get();
  if (display == nullptr || !state_->xtest) return false;
  ::XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  ::XFlush(display);
  return true;
}

bool X11Display::Button(unsigned button, bool pressed) {
  std::lock_guard lock(state_->mutex);
  Display* display = state_->Get();
  if (display == nullptr || !state_->xtest) return false;
  ::XTestFakeButtonEvent(display, button, pressed ? True : False, CurrentTime);
  ::XFlush(display);
  return true;
}

void X11Display::DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour) {
  std::lock_guard lock(state_->mutex);
  Display* display = state_->Get();
  if (display == nullptr) return;
  const Window root = DefaultRootWindow(display);
  XGCValues values{};
  // 0x00BBGGRR to a TrueColor pixel.
  values.foreground = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  values.line_width = kDotPenWidth;
  // IncludeInferiors makes the arc show over child windows instead of being clipped by them.
  values.subwindow_mode = IncludeInferiors;
  GC gc = ::XCreateGC(display, root, GCForeground | GCLineWidth | GCSubwindowMode, &values);
  ::XDrawArc(display, root, gc, centreX - radius, centreY - radius, static_cast<unsigned>(2 * radius),
             static_cast<unsigned>(2 * radius), 0, 360 * 64);
  ::XFreeGC(display, gc);
  ::XFlush(display);
}

void X11Display::ExposeAll() {
  std::lock_guard lock(state_->mutex);
  Display* display = state_->Get();
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  // Override-redirect keeps the window manager from placing or decorating the cover window. With
  // no background, nothing is painted while it is briefly mapped.
  attributes.override_redirect = True;
  attributes.background_pixmap = None;
  const Window cover =
      ::XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                      static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent, CopyFromParent,
                      CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
  ::XMapWindow(display, cover);
  ::XDestroyWindow(display, cover);
  ::XFlush(display);
}

}  // namespace wb::platform::linuxos
