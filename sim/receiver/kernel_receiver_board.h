#pragma once
// What the USB and the serial receiver share under the simulation: their
// board, seeded from the kernel and run on its clock, and the pen script a
// test gives it, whose times count from the moment the receiver is
// connected (plugged in, or attached to a port).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/kernel/kernel.h"
#include "sim/receiver/kernel_board_runner.h"
#include "sim/receiver/receiver_board.h"

namespace wb::sim {

class KernelReceiverBoard {
 public:
  // `outlineFrameBytes`: the outline frame of the receiver's link.
  KernelReceiverBoard(Kernel& kernel, receiver::BoardConfig config, size_t outlineFrameBytes,
                      KernelBoardRunner::Deliver deliver, KernelBoardRunner::Removed removed);

  receiver::ReceiverBoard& Board() { return board_; }
  void SetScript(receiver::PenTimeline script);
  // The script starts now and the board runs, until Disconnect.
  void Connect();
  void Disconnect();
  void Input(std::span<const uint8_t> bytes) { runner_.Input(bytes); }

 private:
  Kernel& kernel_;
  receiver::ReceiverBoard board_;
  KernelBoardRunner runner_;
  std::optional<receiver::PenTimeline> script_;
  bool connected_ = false;
};

}  // namespace wb::sim
