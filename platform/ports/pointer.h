#pragma once
// Injected pointer input and the power request that goes with it.
#include <cstdint>

namespace wb::platform {

// mouse_event flag values: they travel unchanged to the Win32 call.
enum MouseFlags : uint32_t {
  kMouseMove = 0x0001,
  kMouseLeftDown = 0x0002,
  kMouseLeftUp = 0x0004,
  kMouseRightDown = 0x0008,
  kMouseRightUp = 0x0010,
  kMouseAbsolute = 0x8000,
};

class Pointer {
 public:
  virtual ~Pointer() = default;
  // mouse_event(flags, dx, dy, 0, 0); absolute coordinates are 0..65535.
  virtual void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) = 0;
};

// SetThreadExecutionState flag values.
enum ExecutionState : uint32_t {
  kEsSystemRequired = 0x00000001,
  kEsDisplayRequired = 0x00000002,
  kEsContinuous = 0x80000000,
};

class Power {
 public:
  virtual ~Power() = default;
  virtual void SetThreadExecutionState(uint32_t flags) = 0;
};

}  // namespace wb::platform
