#pragma once
// How a reader of the real-time HID bus and serial ports waits: on a
// condition variable, through the process that opened the device, so that
// the end of that process cuts the wait short as it does every other (the
// wait policy of HidBusModel and SerialPortsModel).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/realtime/realtime_process.h"

namespace wb::sim {

struct SteadyWaits {
  using Instant = platform::realtime::TimePoint;

  // Wakes the readers of one handle or port.
  struct Signal {
    explicit Signal(const SteadyWaits&) {}
    void Notify() { wake.notify_all(); }
    std::condition_variable wake;
  };

  struct Reader {
    // Waits until `ready` holds (true) or `deadline` passes (false, unless
    // `ready` holds by then); throws ProcessEnded once the process has ended.
    bool Wait(std::unique_lock<std::mutex>& lock, Signal& signal, std::optional<Instant> deadline,
              const std::function<bool()>& ready) const {
      return process.WaitUntil(lock, signal.wake, deadline, ready);
    }
    platform::realtime::RealtimeProcess& process;
  };

  Instant Now() const { return platform::realtime::SteadyClock::now(); }
  static Instant Later(Instant from, uint64_t ms) { return from + std::chrono::milliseconds(ms); }
};

}  // namespace wb::sim
