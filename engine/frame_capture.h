#pragma once
// How the serial driver takes one calibration target from the frame stream:
// the pen must first be away (a frame without a sample), then three valid
// frames fill the slots and a fourth valid frame in a row takes their mean.
// Any frame without a sample on the way starts the count again.
#include <array>
#include <cstdint>
#include <optional>

namespace wb::engine {

struct CameraSample {
  double u = 0;
  double v = 0;
};

class FrameCapture {
 public:
  enum class State : int32_t {
    kWaitForPenAway = 0,
    kWaitForFirst = 1,
    kHaveOne = 2,
    kHaveTwo = 3,
    kHaveThree = 4,
  };
  static const char* StateToStr(State state);

  // One frame: a valid sample, or nothing. Returns the mean of the three
  // slots when this frame completes the target (the machine starts over).
  std::optional<CameraSample> Step(std::optional<CameraSample> sample);
  State CurrentState() const { return state_; }
  void Restart() { state_ = State::kWaitForPenAway; }

 private:
  State state_ = State::kWaitForPenAway;
  std::array<CameraSample, 3> slots_{};
};

}  // namespace wb::engine
