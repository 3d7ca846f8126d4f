#pragma once
// Time and waits: the tick counter, Sleep and kernel events.
#include "platform/ports/clock.h"
#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {

class Win32Event final : public Event {
 public:
  explicit Win32Event(UniqueHandle event) : event_(std::move(event)) {}
  void Set() override;
  void Reset() override;
  // An event the system could not create (out of resources) is never
  // signalled: waits on it return false at once.
  bool Wait(uint32_t timeoutMs) override;

 private:
  UniqueHandle event_;
};

class Win32Clock final : public Clock {
 public:
  uint32_t TickCount() override;
  void Sleep(uint32_t ms) override;
  std::unique_ptr<Event> CreateEvent(bool manualReset, bool initiallySet) override;
};

}  // namespace wb::platform::win32
