/*
 * Advances the calibration capture one camera frame per Step call, filling three sample slots
 * after the pen has been away and returning their mean on the fourth valid frame; StateToStr names
 * each state as text.
 */
#include "engine/frame_capture.h"

namespace wb::engine {

const char* FrameCapture::StateToStr(State state) {
  switch (state) {
    case State::kWaitForPenAway: return "wait for pen away";
    case State::kWaitForFirst: return "wait for first";
    case State::kHaveOne: return "have one";
    case State::kHaveTwo: return "have two";
    case State::kHaveThree: return "have three";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::optional<CameraSample> FrameCapture::Step(std::optional<CameraSample> sample) {
  if (state_ == State::kWaitForPenAway) {
    if (!sample) state_ = State::kWaitForFirst;
    return std::nullopt;
  }
  // Past pen-away, a frame with no sample drops the filled slots but does not wait for the pen to
  // leave again.
  if (!sample) {
    state_ = State::kWaitForFirst;
    return std::nullopt;
  }
  switch (state_) {
    // Handled before the switch; listed so every enumerator is covered.
    case State::kWaitForPenAway: break;
    case State::kWaitForFirst:
      slots_[0] = *sample;
      state_ = State::kHaveOne;
      break;
    case State::kHaveOne:
      slots_[1] = *sample;
      state_ = State::kHaveTwo;
      break;
    case State::kHaveTwo:
      slots_[2] = *sample;
      state_ = State::kHaveThree;
      break;
    case State::kHaveThree: {
      // The fourth valid frame only confirms the target; it is not averaged.
      constexpr double kThird = 0.3333333333333333;
      // The pen must leave before the next target; slots with u 1, 2 and 3 give u 2.
      state_ = State::kWaitForPenAway;
      return CameraSample{(slots_[0].u + slots_[1].u + slots_[2].u) * kThird,
                          (slots_[0].v + slots_[1].v + slots_[2].v) * kThird};
    }
  }
  return std::nullopt;
}

}  // namespace wb::engine
