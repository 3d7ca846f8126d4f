#pragma once
// Stray light that stays on far longer than any pen stroke: after 1200
// light samples in a row the board is told to detect its background again,
// and once 76 dark samples have followed, once more. Both drivers count the
// same way; only how the 'B' reaches the board differs.
#include <cstdint>
#include <functional>

#include "platform/ports/diagnostics.h"
#include "platform/ports/user_signals.h"

namespace wb::engine {

class AbnormalLight {
 public:
  static constexpr int32_t kAbnormalAfter = 1200;  // consecutive light samples
  static constexpr int32_t kRecoveredAfter = 75;   // dark samples beyond this count recover

  // `sendBackgroundDetect` puts one 'B' on the way to the board.
  AbnormalLight(std::function<void()> sendBackgroundDetect, platform::Sound& sound, platform::Diagnostics& diagnostics)
      : sendBackgroundDetect_(std::move(sendBackgroundDetect)), sound_(sound), diagnostics_(diagnostics) {}

  // Every light and every dark sample of tracking (the sample-reading thread only).
  void LightSampleCheck();
  void DarkSampleCheck();

  bool Abnormal() const { return abnormal_; }
  int32_t ConsecutiveLight() const { return consecutiveLight_; }
  int32_t Recovery() const { return recovery_; }

 private:
  std::function<void()> sendBackgroundDetect_;
  platform::Sound& sound_;
  platform::Diagnostics& diagnostics_;
  int32_t consecutiveLight_ = 0;
  bool abnormal_ = false;
  int32_t recovery_ = 0;
};

}  // namespace wb::engine
