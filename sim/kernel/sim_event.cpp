#include "sim/kernel/sim_event.h"

namespace wb::sim {

SimEvent::SimEvent(Kernel& kernel, bool manualReset, bool initiallySet)
    : kernel_(kernel), waiters_(kernel), manualReset_(manualReset), signalled_(initiallySet) {}

// Only one simulated thread runs at a time, so the signal needs no lock of its
// own: it changes only inside the kernel's turn-taking.
void SimEvent::Set() {
  signalled_ = true;
  if (manualReset_) {
    waiters_.Notify();
  } else if (waiters_.Notify(/*one=*/true) > 0) {
    signalled_ = false;  // an auto-reset event releases exactly one waiter
  }
}

void SimEvent::Reset() { signalled_ = false; }

bool SimEvent::IsSet() const { return signalled_; }

bool SimEvent::Wait(uint32_t timeoutMs) {
  if (signalled_) {
    if (!manualReset_) signalled_ = false;
    return true;
  }
  if (timeoutMs == 0) return false;
  std::optional<VirtualTime> deadline;
  if (timeoutMs != 0xFFFFFFFFu) deadline = kernel_.Now() + timeoutMs;
  return kernel_.Wait({&waiters_}, deadline).has_value();
}

}  // namespace wb::sim
