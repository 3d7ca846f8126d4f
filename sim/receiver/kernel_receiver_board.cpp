/*
 * Builds the board from a config stamped with the link's outline frame size and a seed drawn from
 * the kernel, then runs it through a KernelBoardRunner. The pen script is stored apart from the
 * board so that each Connect can apply it again, timed from the kernel's current time.
 */
#include "sim/receiver/kernel_receiver_board.h"

namespace wb::sim {
namespace {

receiver::BoardConfig Seeded(receiver::BoardConfig config, size_t outlineFrameBytes, Kernel& kernel) {
  config.outlineFrameBytes = outlineFrameBytes;
  // All randomness in a simulation flows from the kernel's one seed.
  config.noiseSeed = kernel.Random()();
  return config;
}

}  // namespace

// The board_ member is declared before runner_, so the board exists before the runner takes a
// reference to it.
KernelReceiverBoard::KernelReceiverBoard(Kernel& kernel, receiver::BoardConfig config, size_t outlineFrameBytes,
                                         KernelBoardRunner::Deliver deliver, KernelBoardRunner::Removed removed)
    : kernel_(kernel),
      board_(Seeded(std::move(config), outlineFrameBytes, kernel)),
      runner_(kernel, board_, std::move(deliver), std::move(removed)) {}

void KernelReceiverBoard::SetScript(receiver::PenTimeline script) {
  script_ = std::move(script);
  // While disconnected the script is only stored; Connect applies it later.
  if (connected_) board_.SetScript(*script_, kernel_.Now());
}

void KernelReceiverBoard::Connect() {
  connected_ = true;
  if (script_) board_.SetScript(*script_, kernel_.Now());
  runner_.Start();
}

void KernelReceiverBoard::Disconnect() {
  connected_ = false;
  runner_.Stop();
}

}  // namespace wb::sim
