#include "engine/fork_join.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace wb::engine {

// A pure compute fork-join: the other workers are std::threads joined before
// return, not long-lived threads of the driver, so they do not go through the
// Threads port. Pieces of `grain` items are handed out in turn, so a worker
// slowed by the rest of the machine simply takes fewer of them.
void ForkJoin(int workers, int32_t count, int32_t grain, const std::function<void(int32_t, int32_t)>& work) {
  workers = std::clamp(workers, 1, 8);
  grain = std::max(grain, 1);
  if (workers == 1 || count <= grain) {
    work(0, count);
    return;
  }
  std::atomic<int32_t> next{0};
  auto takePieces = [&] {
    for (int32_t begin; (begin = next.fetch_add(grain, std::memory_order_relaxed)) < count;)
      work(begin, std::min(begin + grain, count));
  };
  std::vector<std::thread> helpers;
  for (int w = 1; w < workers; ++w) helpers.emplace_back(takePieces);
  takePieces();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace wb::engine
