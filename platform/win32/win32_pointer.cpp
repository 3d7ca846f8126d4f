/*
 * Passes pointer injection and execution-state requests to the system. The compile-time checks tie
 * the port's flag constants to the Win32 values, so flags are passed on without conversion.
 */
#include "platform/win32/win32_pointer.h"

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

static_assert(kMouseMove == MOUSEEVENTF_MOVE && kMouseLeftDown == MOUSEEVENTF_LEFTDOWN &&
              kMouseLeftUp == MOUSEEVENTF_LEFTUP && kMouseRightDown == MOUSEEVENTF_RIGHTDOWN &&
              kMouseRightUp == MOUSEEVENTF_RIGHTUP && kMouseAbsolute == MOUSEEVENTF_ABSOLUTE);
static_assert(kEsSystemRequired == ES_SYSTEM_REQUIRED && kEsDisplayRequired == ES_DISPLAY_REQUIRED &&
              kEsContinuous == ES_CONTINUOUS);

void Win32Pointer::MouseEvent(uint32_t flags, int32_t dx, int32_t dy) {
  // Relative moves are signed values carried in the DWORD parameters.
  ::mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), 0, 0);
}

// The previous state returned by the system is discarded.
void Win32Power::SetThreadExecutionState(uint32_t flags) {
  ::SetThreadExecutionState(static_cast<EXECUTION_STATE>(flags));
}

}  // namespace wb::platform::win32
