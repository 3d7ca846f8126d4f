/*
 * Win32 versions of the clock port: the tick count and Sleep pass straight to the system, and each
 * event owns one kernel event handle that Set, Reset and Wait drive.
 */
#include "platform/win32/win32_clock.h"

namespace wb::platform::win32 {

// Clock::kInfinite is passed through unchanged as INFINITE.
static_assert(Clock::kInfinite == INFINITE);

void Win32Event::Set() { ::SetEvent(event_.Get()); }

void Win32Event::Reset() { ::ResetEvent(event_.Get()); }

// A timeout or a failed wait (such as on an empty handle) both come back as false.
bool Win32Event::Wait(uint32_t timeoutMs) { return ::WaitForSingleObject(event_.Get(), timeoutMs) == WAIT_OBJECT_0; }

uint32_t Win32Clock::TickCount() { return ::GetTickCount(); }

void Win32Clock::Sleep(uint32_t ms) { ::Sleep(ms); }

std::unique_ptr<Event> Win32Clock::CreateEvent(bool manualReset, bool initiallySet) {
  // A failed creation still yields an event, holding an empty handle.
  UniqueHandle event{::CreateEventA(nullptr, manualReset, initiallySet, nullptr)};
  return std::make_unique<Win32Event>(std::move(event));
}

}  // namespace wb::platform::win32
