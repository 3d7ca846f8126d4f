/*
 * One worker thread drives the board in steady time. Under the mutex, it advances the board to the
 * milliseconds elapsed since Start and frames new output into queued chunks. It sends at most one
 * chunk per pass, then sleeps until the board's next event or the next chunk slot. Input and
 * WithBoard touch the board under the same mutex and then notify, so the thread works out its wake
 * time again.
 */
#include "sim/receiver/realtime_board_runner.h"

#include <pthread.h>

namespace wb::sim {

RealtimeBoardRunner::RealtimeBoardRunner(receiver::ReceiverBoard& board, Frame frame,
                                         std::chrono::milliseconds chunkSpacing, Send send, Removed removed)
    : board_(board),
      frame_(std::move(frame)),
      chunkSpacing_(chunkSpacing),
      send_(std::move(send)),
      removed_(std::move(removed)) {}

RealtimeBoardRunner::~RealtimeBoardRunner() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void RealtimeBoardRunner::Start() {
  std::lock_guard lock(mutex_);
  // A thread that ended because its board removed itself stays joinable, so Start does not restart
  // it. The destructor joins it.
  if (running_ || thread_.joinable()) return;
  running_ = true;
  origin_ = Clock::now();
  nextSendAt_ = origin_;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "receiver board");
    Loop();
  });
}

void RealtimeBoardRunner::Stop() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    outgoing_.clear();
  }
  wake_.notify_all();
  // The runner's own thread stops itself when its board is removed; the
  // destructor joins it then.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RealtimeBoardRunner::Input(std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    board_.Receive(Now(), bytes);
    Collect();
  }
  wake_.notify_all();
}

void RealtimeBoardRunner::WithBoard(const std::function<void(receiver::ReceiverBoard&, receiver::BoardTime now)>& use) {
  {
    std::lock_guard lock(mutex_);
    use(board_, Now());
  }
  wake_.notify_all();
}

receiver::BoardTime RealtimeBoardRunner::Now() const {
  // Before Start, origin_ is the default time point and board time reads 0.
  if (origin_ == Clock::time_point{}) return 0;  // not started yet
  return static_cast<receiver::BoardTime>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin_).count());
}

uint64_t RealtimeBoardRunner::ChunksSent() const {
  std::lock_guard lock(mutex_);
  return chunksSent_;
}

void RealtimeBoardRunner::Collect() {
  for (const receiver::Emission& emission : board_.TakeOutput()) {
    for (Chunk& chunk : frame_(emission)) outgoing_.push_back(std::move(chunk));
  }
}

// Brings the board up to now, sends what is due and sleeps until the board's
// next event or the next chunk, whichever comes first. Host bytes wake it.
void RealtimeBoardRunner::Loop() {
  std::unique_lock lock(mutex_);
  while (running_) {
    board_.Advance(Now());
    Collect();
    if (board_.Removed()) {
      running_ = false;
      outgoing_.clear();
      // The lock is released before calling removed_, which may call Stop; Stop skips the join on
      // this thread.
      lock.unlock();
      removed_();
      return;
    }
    const Clock::time_point now = Clock::now();
    if (!outgoing_.empty() && now >= nextSendAt_) {
      const Chunk chunk = std::move(outgoing_.front());
      outgoing_.pop_front();
      nextSendAt_ = now + chunkSpacing_;
      ++chunksSent_;
      // send_ runs with the mutex held, so it must not call Input or WithBoard on this runner.
      send_(chunk);
      // Looping back advances the board again before the next chunk. With a spacing of 0, queued
      // chunks go out back to back.
      continue;
    }
    std::optional<Clock::time_point> wakeAt;
    if (const std::optional<receiver::BoardTime> next = board_.NextEventAt()) {
      wakeAt = origin_ + std::chrono::milliseconds(*next);
    }
    // Whichever comes first wins. Example: with the board due at 20 ms and the next send at 5 ms,
    // the thread wakes at 5.
    if (!outgoing_.empty() && (!wakeAt || nextSendAt_ < *wakeAt)) wakeAt = nextSendAt_;
    if (wakeAt) {
      wake_.wait_until(lock, *wakeAt);
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace wb::sim
