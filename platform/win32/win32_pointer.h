#pragma once
// Injected pointer input and the execution-state request.
#include "platform/ports/pointer.h"

namespace wb::platform::win32 {

class Win32Pointer final : public Pointer {
 public:
  void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) override;
};

class Win32Power final : public Power {
 public:
  void SetThreadExecutionState(uint32_t flags) override;
};

}  // namespace wb::platform::win32
