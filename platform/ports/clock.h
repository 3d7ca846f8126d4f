#pragma once
// Time and every kind of wait. Product code never sleeps or waits any other
// way, so the simulation can run minutes of device time in milliseconds.
#include <cstdint>
#include <memory>

namespace wb::platform {

// A kernel event (CreateEvent semantics).
class Event {
 public:
  virtual ~Event() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  // True when signalled within timeoutMs; kInfinite waits for ever.
  virtual bool Wait(uint32_t timeoutMs) = 0;
};

class Clock {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, wrapping like GetTickCount.
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // An unnamed event; autoReset events release one waiter per Set.
  virtual std::unique_ptr<Event> CreateEvent(bool manualReset, bool initiallySet) = 0;
};

}  // namespace wb::platform
