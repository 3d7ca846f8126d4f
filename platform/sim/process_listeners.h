#pragma once
// Callbacks that simulated processes register with their machine (device
// notices, power broadcasts), each dropped when its process ends.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/kernel/kernel.h"

namespace wb::platform::sim {

using wb::sim::Kernel;
using wb::sim::SimProcess;

// Notify calls them outside the lock, so a callback may register another.
template <typename Callback>
class ProcessListeners {
 public:
  void Add(Kernel& kernel, SimProcess& process, Callback callback) {
    std::lock_guard lock(mutex_);
    const uint64_t id = next_++;
    callbacks_.emplace(id, std::move(callback));
    kernel.OnProcessEnd(process, [this, id] {
      std::lock_guard lock(mutex_);
      callbacks_.erase(id);
    });
  }
  template <typename... Args>
  void Notify(Args... args) {
    std::vector<Callback> callbacks;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, callback] : callbacks_) callbacks.push_back(callback);
    }
    for (const Callback& callback : callbacks) callback(args...);
  }
  size_t Size() {
    std::lock_guard lock(mutex_);
    return callbacks_.size();
  }

 private:
  std::mutex mutex_;
  std::map<uint64_t, Callback> callbacks_;
  uint64_t next_ = 1;
};

}  // namespace wb::platform::sim
