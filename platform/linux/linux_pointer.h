#pragma once
// Pointer input: an absolute pointer device of our own through uinput (the
// left and right buttons, both axes 0..65535, so that mouse_event's
// absolute units pass unchanged and the X server or the compositor scales
// them to the screen); where /dev/uinput cannot be opened for writing, XTest
// on the X server. The device is made on the first event.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/linux/linux_x11.h"
#include "platform/ports/pointer.h"
#include "platform/ports/screen.h"

namespace wb::platform::linuxos {

// The input_event records of one mouse_event: the move (absolute only; the
// engine never moves relatively), then the buttons, then SYN_REPORT; each
// record written whole to `fd`.
class InputEventWriter {
 public:
  explicit InputEventWriter(int fd) : fd_(fd) {}
  // False when a record could not be written.
  bool MouseEvent(uint32_t flags, int32_t dx, int32_t dy);

 private:
  bool Emit(uint16_t type, uint16_t code, int32_t value);
  int fd_;
};

// Creates the uinput device on `fd` (an open /dev/uinput); false when the
// kernel refuses any step.
bool CreateUinputPointer(int fd, const std::string& deviceName);

class LinuxPointer final : public Pointer {
 public:
  LinuxPointer(X11Display& x11, Screen& screen, std::string uinputPath = "/dev/uinput")
      : x11_(x11), screen_(screen), uinputPath_(std::move(uinputPath)) {}
  ~LinuxPointer() override;
  void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) override;

  enum class Backend { kUndecided, kUinput, kXTest, kNone };
  Backend Chosen() const { return backend_; }

 private:
  void Choose();
  void SendXTest(uint32_t flags, int32_t dx, int32_t dy);

  X11Display& x11_;
  Screen& screen_;
  std::string uinputPath_;
  std::mutex mutex_;  // the reader thread and the calibration thread may both move it
  Backend backend_ = Backend::kUndecided;
  int uinputFd_ = -1;
};

}  // namespace wb::platform::linuxos
