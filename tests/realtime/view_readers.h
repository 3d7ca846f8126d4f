#pragma once
// Two readers of the view channel beside a driver on real threads: a fast
// one that polls every millisecond and a stalled one that looks only once,
// when the driver has ended, by which time the rings have gone round. Each checks every entry it gets (whole, in its
// ring's order) and keeps count, so that read + lost can be held against what the drivers published; the race detector
// watches them and the driver's threads together.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "shared/view_channel.h"

namespace wb::realtime_testing {

class ViewReaders {
 public:
  struct Counts {
    uint64_t read = 0;
    uint64_t lost = 0;
    uint64_t pointerCalls = 0;
    uint64_t outOfOrder = 0;  // against the entry before in the same ring
    uint64_t identities = 0;  // whole identity sections read
  };

  explicit ViewReaders(shared::SharedBlock block) : block_(block) {
    startHeads_ = Heads();
    fast_ = std::thread([this] { Run(fastCounts_, std::chrono::milliseconds(1)); });
    stalled_ = std::thread([this] { Run(stalledCounts_, std::chrono::hours(1)); });
  }
  ~ViewReaders() { Stop(); }

  // Joins both readers after one last poll each.
  void Stop() {
    running_.store(false);
    if (fast_.joinable()) fast_.join();
    if (stalled_.joinable()) stalled_.join();
  }

  const Counts& Fast() const { return fastCounts_; }
  const Counts& Stalled() const { return stalledCounts_; }
  // Entries both rings took since the readers started.
  uint64_t Published() const { return Heads() - startHeads_; }

 private:
  uint64_t Heads() const {
    namespace layout = shared::view::layout;
    uint64_t sum = 0;
    for (const size_t ring : {layout::kInputRing, layout::kOutputRing}) {
      auto* word = reinterpret_cast<uint32_t*>(block_.Memory().data() + ring);
      sum += std::atomic_ref<uint32_t>(*word).load();
    }
    return sum;
  }

  void Run(Counts& counts, std::chrono::milliseconds period) {
    shared::view::ViewReader reader(block_);
    reader.SkipToNow();
    uint32_t lastOrder[2] = {};
    bool first[2] = {true, true};
    for (bool last = false; !last;) {
      last = !running_.load();
      const shared::view::Batch batch = reader.Poll();
      counts.lost += batch.lost;
      for (const shared::view::Entry& entry : batch.entries) {
        ++counts.read;
        const size_t ring = entry.kind == shared::view::EntryKind::kOutput ? 1 : 0;
        if (!first[ring] && static_cast<int32_t>(entry.order - lastOrder[ring]) <= 0) ++counts.outOfOrder;
        first[ring] = false;
        lastOrder[ring] = entry.order;
        if (entry.kind == shared::view::EntryKind::kPointer) ++counts.pointerCalls;
      }
      if (reader.ReadIdentity()) ++counts.identities;
      if (!last) Sleep(period);
    }
  }

  void Sleep(std::chrono::milliseconds period) {
    const auto until = std::chrono::steady_clock::now() + period;
    while (running_.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  shared::SharedBlock block_;
  uint64_t startHeads_ = 0;
  std::atomic<bool> running_{true};
  Counts fastCounts_;
  Counts stalledCounts_;
  std::thread fast_;
  std::thread stalled_;
};

}  // namespace wb::realtime_testing
