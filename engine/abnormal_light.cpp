#include "engine/abnormal_light.h"

#include "shared/debug_log.h"

namespace wb::engine {

void AbnormalLight::LightSampleCheck() {
  ++consecutiveLight_;
  if (consecutiveLight_ < kAbnormalAfter) return;
  // The counter is not reset: while the light stays, every further sample
  // repeats the request.
  sendBackgroundDetect_();
  sound_.Beep(500, 100);  // a direct beep, even when HW.txt silences the others
  LogDebug(diagnostics_, "ZelvoCom: Abnormal light detected, it is remove now ... ");
  abnormal_ = true;
  recovery_ = 0;
}

void AbnormalLight::DarkSampleCheck() {
  consecutiveLight_ = 0;
  if (!abnormal_) return;
  if (++recovery_ > kRecoveredAfter) {
    abnormal_ = false;
    sendBackgroundDetect_();
    sound_.Beep(800, 100);
  }
}

}  // namespace wb::engine
