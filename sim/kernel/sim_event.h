#pragma once
// A kernel event under the simulation: manual- or auto-reset, with timed waits
// measured in virtual time.
#include <cstdint>

#include "sim/kernel/kernel.h"

namespace wb::sim {

class SimEvent {
 public:
  SimEvent(Kernel& kernel, bool manualReset, bool initiallySet);

  void Set();
  void Reset();
  bool IsSet() const;
  // From a simulated thread: true when signalled within timeoutMs
  // (0xFFFFFFFF waits for ever).
  bool Wait(uint32_t timeoutMs);

 private:
  Kernel& kernel_;
  WaitQueue waiters_;
  bool manualReset_;
  bool signalled_;
};

}  // namespace wb::sim
