#pragma once
// SIGINT, SIGTERM and SIGHUP as a readable descriptor, so the serving loops
// end in order (links removed, logs complete) from their poll. SIGPIPE is
// ignored: a peer that goes away shows as a failed write.
#include <signal.h>
#include <sys/signalfd.h>

namespace wb::receiver::tool {

inline int StopSignalDescriptor() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace wb::receiver::tool
