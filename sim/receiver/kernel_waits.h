#pragma once
// How a reader of the simulated HID bus and serial ports waits: on a wait
// queue of the simulation kernel, in virtual time (the wait policy of
// HidBusModel and SerialPortsModel).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "sim/kernel/kernel.h"

namespace wb::sim {

struct KernelWaits {
  using Instant = VirtualTime;
  // Every reader waits on the one kernel.
  using Reader = KernelWaits;

  // Wakes the readers of one handle or port.
  struct Signal {
    explicit Signal(const KernelWaits& waits) : queue(waits.kernel) {}
    void Notify() { queue.Notify(); }
    WaitQueue queue;
  };

  Instant Now() const { return kernel.Now(); }
  static Instant Later(Instant from, uint64_t ms) { return from + ms; }

  // Waits until `ready` holds (true) or `deadline` passes (false), `ready`
  // looked at under `lock`. The kernel runs one simulated thread at a time,
  // so nothing changes between the look and the wait: the lock is let go
  // only while the thread waits.
  bool Wait(std::unique_lock<std::mutex>& lock, Signal& signal, std::optional<Instant> deadline,
            const std::function<bool()>& ready) const {
    for (;;) {
      if (ready()) return true;
      lock.unlock();
      const bool woken = kernel.Wait({&signal.queue}, deadline).has_value();
      lock.lock();
      if (!woken) return false;
    }
  }

  Kernel& kernel;
};

}  // namespace wb::sim
