#pragma once
// Runs a receiver board on the simulation kernel's virtual clock: host bytes
// go in at the current virtual time, and a scheduled action wakes the board
// whenever it has something due (the next sample, the end of a background
// detect, a script event). Output is handed to the link that owns the runner.
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/kernel/kernel.h"
#include "sim/receiver/receiver_board.h"

namespace wb::sim {

class KernelBoardRunner {
 public:
  using Deliver = std::function<void(std::vector<receiver::Emission>)>;
  using Removed = std::function<void()>;

  KernelBoardRunner(Kernel& kernel, receiver::ReceiverBoard& board, Deliver deliver, Removed removed);
  ~KernelBoardRunner();
  KernelBoardRunner(const KernelBoardRunner&) = delete;
  KernelBoardRunner& operator=(const KernelBoardRunner&) = delete;

  void Start();
  void Stop();
  void Input(std::span<const uint8_t> bytes);

 private:
  void Pump();

  Kernel& kernel_;
  receiver::ReceiverBoard& board_;
  Deliver deliver_;
  Removed removed_;
  bool running_ = false;
  std::optional<Kernel::ActionId> wake_;
  std::optional<VirtualTime> wakeAt_;
};

}  // namespace wb::sim
