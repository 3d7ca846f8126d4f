/*
 * LinuxPointer turns mouse_event-style calls into pointer input. The first call, under the mutex,
 * runs Choose, which opens the uinput path and registers an absolute pointer through
 * CreateUinputPointer. If that fails, it falls back to XTest when the X server is available, and
 * otherwise drops every event. The uinput backend writes each call as input_event records through
 * a fresh InputEventWriter on the kept descriptor. The XTest backend scales the absolute units to
 * primary-screen pixels and presses X button numbers.
 */
#include "platform/linux/linux_pointer.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wb::platform::linuxos {
namespace {

// The device's axes span 0..65535, the same range as mouse_event's absolute units, so coordinates
// are written without scaling.
constexpr int32_t kAxisMax = 65535;
constexpr unsigned kLeftButton = 1;  // X button numbers
constexpr unsigned kRightButton = 3;

}  // namespace

bool InputEventWriter::Emit(uint16_t type, uint16_t code, int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  ssize_t written;
  // A write interrupted by a signal is retried; a partial write counts as failure because a record
  // must arrive whole.
  do {
    written = ::write(fd_, &event, sizeof event);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(sizeof event);
}

// With `&=`, a failed record does not stop the rest, so SYN_REPORT is still written. A move flag
// without the absolute flag writes no axis records.
bool InputEventWriter::MouseEvent(uint32_t flags, int32_t dx, int32_t dy) {
  bool ok = true;
  if ((flags & kMouseMove) != 0 && (flags & kMouseAbsolute) != 0) {
    ok &= Emit(EV_ABS, ABS_X, std::clamp(dx, 0, kAxisMax));
    ok &= Emit(EV_ABS, ABS_Y, std::clamp(dy, 0, kAxisMax));
  }
  if ((flags & kMouseLeftDown) != 0) ok &= Emit(EV_KEY, BTN_LEFT, 1);
  if ((flags & kMouseLeftUp) != 0) ok &= Emit(EV_KEY, BTN_LEFT, 0);
  if ((flags & kMouseRightDown) != 0) ok &= Emit(EV_KEY, BTN_RIGHT, 1);
  if ((flags & kMouseRightUp) != 0) ok &= Emit(EV_KEY, BTN_RIGHT, 0);
  ok &= Emit(EV_SYN, SYN_REPORT, 0);
  return ok;
}

bool CreateUinputPointer(int fd, const std::string& deviceName) {
  // The `&&` chain stops at the first refused ioctl. The capability bits and axis ranges must all
  // be set before UI_DEV_SETUP and UI_DEV_CREATE.
  bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 &&
            ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 && ::ioctl(fd, UI_SET_KEYBIT, BTN_LEFT) == 0 &&
            ::ioctl(fd, UI_SET_KEYBIT, BTN_RIGHT) == 0;
  for (const uint16_t axis : {ABS_X, ABS_Y}) {
    uinput_abs_setup abs{};
    abs.code = axis;
    abs.absinfo.minimum = 0;
    abs.absinfo.maximum = kAxisMax;
    ok = ok && ::ioctl(fd, UI_SET_ABSBIT, axis) == 0 && ::ioctl(fd, UI_ABS_SETUP, &abs) == 0;
  }
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  // setup is zeroed and at most size-1 bytes are copied, so a long name is cut but stays
  // terminated.
  std::strncpy(setup.name, deviceName.c_str(), UINPUT_MAX_NAME_SIZE - 1);
  return ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
}

LinuxPointer::~LinuxPointer() {
  if (uinputFd_ >= 0) {
    ::ioctl(uinputFd_, UI_DEV_DESTROY);
    ::close(uinputFd_);
  }
}

// Choose runs only while the backend is kUndecided and always leaves it decided, so a failed
// uinput attempt is not retried on later events.
void LinuxPointer::Choose() {
  uinputFd_ = ::open(uinputPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (uinputFd_ >= 0 && CreateUinputPointer(uinputFd_, "Whiteboard pen")) {
    backend_ = Backend::kUinput;
    return;
  }
  if (uinputFd_ >= 0) ::close(uinputFd_);
  uinputFd_ = -1;
  backend_ = x11_.Available() ? Backend::kXTest : Backend::kNone;
}

void LinuxPointer::SendXTest(uint32_t flags, int32_t dx, int32_t dy) {
  if ((flags & kMouseMove) != 0 && (flags & kMouseAbsolute) != 0) {
    // Absolute units to pixels as Windows maps them onto the primary display.
    const ScreenSize size = screen_.PrimarySize();
    // Worked example: 32768 units on a 1920-pixel width gives 32768*1920 >> 16 = 960, and 65535
    // gives 1919, so the far edge maps to the last pixel.
    const auto pixel = [](int32_t units, int32_t extent) {
      return static_cast<int32_t>((static_cast<int64_t>(std::clamp(units, 0, kAxisMax)) * extent) >> 16);
    };
    x11_.MovePointer(pixel(dx, size.width), pixel(dy, size.height));
  }
  if ((flags & kMouseLeftDown) != 0) x11_.Button(kLeftButton, true);
  if ((flags & kMouseLeftUp) != 0) x11_.Button(kLeftButton, false);
  if ((flags & kMouseRightDown) != 0) x11_.Button(kRightButton, true);
  if ((flags & kMouseRightUp) != 0) x11_.Button(kRightButton, false);
}

void LinuxPointer::MouseEvent(uint32_t flags, int32_t dx, int32_t dy) {
  std::lock_guard lock(mutex_);
  if (backend_ == Backend::kUndecided) Choose();
  switch (backend_) {
    case Backend::kUinput: InputEventWriter(uinputFd_).MouseEvent(flags, dx, dy); return;
    case Backend::kXTest: SendXTest(flags, dx, dy); return;
    case Backend::kUndecided:
    case Backend::kNone: return;
  }
}

}  // namespace wb::platform::linuxos
