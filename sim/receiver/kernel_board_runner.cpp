#include "sim/receiver/kernel_board_runner.h"

namespace wb::sim {

KernelBoardRunner::KernelBoardRunner(Kernel& kernel, receiver::ReceiverBoard& board, Deliver deliver, Removed removed)
    : kernel_(kernel), board_(board), deliver_(std::move(deliver)), removed_(std::move(removed)) {}

KernelBoardRunner::~KernelBoardRunner() { Stop(); }

void KernelBoardRunner::Start() {
  running_ = true;
  Pump();
}

void KernelBoardRunner::Stop() {
  running_ = false;
  if (wake_) kernel_.Cancel(*wake_);
  wake_.reset();
  wakeAt_.reset();
}

void KernelBoardRunner::Input(std::span<const uint8_t> bytes) {
  if (!running_) return;
  board_.Receive(kernel_.Now(), bytes);
  Pump();
}

// Brings the board up to now, passes its output on and sleeps until its next
// event. A board that was unplugged stops the runner.
void KernelBoardRunner::Pump() {
  if (!running_) return;
  const VirtualTime now = kernel_.Now();
  board_.Advance(now);
  std::vector<receiver::Emission> output = board_.TakeOutput();
  if (!output.empty()) deliver_(std::move(output));
  if (board_.Removed()) {
    Stop();
    removed_();
    return;
  }
  const std::optional<receiver::BoardTime> next = board_.NextEventAt();
  if (next == wakeAt_) return;
  if (wake_) kernel_.Cancel(*wake_);
  wake_.reset();
  wakeAt_ = next;
  if (next) {
    wake_ = kernel_.Schedule(*next, [this] {
      wake_.reset();
      wakeAt_.reset();
      Pump();
    });
  }
}

}  // namespace wb::sim
