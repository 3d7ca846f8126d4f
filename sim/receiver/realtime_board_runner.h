#pragma once
// Runs a receiver board on the steady clock, on a thread of its own: host
// bytes go in at the moment they are written, and the thread wakes the
// board whenever it has something due (the next sample, the end of a
// background detect, a script event). The board's output leaves as chunks
// (a USB report, a serial line piece), at least `chunkSpacing` apart, so a
// long reply reaches a USB host's input buffer no faster than the device's
// interrupt endpoint delivers it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "sim/receiver/receiver_board.h"

namespace wb::sim {

class RealtimeBoardRunner {
 public:
  using Chunk = std::vector<uint8_t>;
  using Frame = std::function<std::vector<Chunk>(const receiver::Emission&)>;
  using Send = std::function<void(const Chunk&)>;
  using Removed = std::function<void()>;

  // `send` runs on the runner's thread; `removed` too, once, when the
  // board pulls its own plug.
  RealtimeBoardRunner(receiver::ReceiverBoard& board, Frame frame, std::chrono::milliseconds chunkSpacing, Send send,
                      Removed removed);
  ~RealtimeBoardRunner();
  RealtimeBoardRunner(const RealtimeBoardRunner&) = delete;
  RealtimeBoardRunner& operator=(const RealtimeBoardRunner&) = delete;

  // The board's clock starts at 0 when the runner starts.
  void Start();
  // Stops the thread and drops output not yet sent; from any thread but its own.
  void Stop();
  void Input(std::span<const uint8_t> bytes);
  // Runs `use` on the board while it stands still, with the board's time;
  // the runner then looks again at what the board has due.
  void WithBoard(const std::function<void(receiver::ReceiverBoard&, receiver::BoardTime now)>& use);
  uint64_t ChunksSent() const;

 private:
  void Loop();
  void Collect();
  // The board's clock; under the mutex.
  receiver::BoardTime Now() const;

  using Clock = std::chrono::steady_clock;
  receiver::ReceiverBoard& board_;
  Frame frame_;
  std::chrono::milliseconds chunkSpacing_;
  Send send_;
  Removed removed_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  Clock::time_point origin_;
  std::deque<Chunk> outgoing_;
  Clock::time_point nextSendAt_;
  uint64_t chunksSent_ = 0;
  std::thread thread_;
};

}  // namespace wb::sim
