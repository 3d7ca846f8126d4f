#include "engine/fork_join.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace wb::engine {

namespace {

// The items not yet handed out, [front, back): workers take pieces from
// either end, so each walks items in order and they meet in the middle.
class Pieces {
 public:
  Pieces(int32_t count, int32_t grain) : back_(count), grain_(grain) {}

  // The next piece from the front (or the back); false when none is left.
  bool Take(bool fromBack, int32_t& begin, int32_t& end) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (front_ >= back_) return false;
    if (fromBack) {
      end = back_;
      begin = back_ = std::max(back_ - grain_, front_);
    } else {
      begin = front_;
      end = front_ = std::min(front_ + grain_, back_);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  int32_t front_ = 0;
  int32_t back_;
  const int32_t grain_;
};

}  // namespace

// A pure compute fork-join: the other workers are std::threads joined before
// return, not long-lived threads of the driver, so they do not go through the
// Threads port. Pieces of `grain` items are handed out in turn, so a worker
// slowed by the rest of the machine simply takes fewer of them. Every other
// worker takes its pieces from the far end: consecutive items share data (the
// node columns of the table build read neighbouring plane rows), which then
// stays in the cache of the core that took them.
void ForkJoin(int workers, int32_t count, int32_t grain, const std::function<void(int32_t, int32_t)>& work) {
  workers = std::clamp(workers, 1, 8);
  grain = std::max(grain, 1);
  if (workers == 1 || count <= grain) {
    work(0, count);
    return;
  }
  Pieces pieces(count, grain);
  auto takePieces = [&](bool fromBack) {
    for (int32_t begin, end; pieces.Take(fromBack, begin, end);) work(begin, end);
  };
  std::vector<std::thread> helpers;
  for (int w = 1; w < workers; ++w) helpers.emplace_back(takePieces, w % 2 == 1);
  takePieces(false);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace wb::engine
