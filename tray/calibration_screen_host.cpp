/*
 * Keeps at most one calibration screen and passes each message and timer to it only while one
 * exists. When a screen ends with Cancel and the user-abort flag is raised, the flag is cleared
 * and the supervisor restarts; then `ended_` hears the result. During CloseBy an end is only
 * recorded, and it is handled once the close returns and the flag is cleared.
 */
#include "tray/calibration_screen_host.h"

#include <utility>

#include "shared/shared_block.h"

namespace wb::tray {

bool NoCalibrationRuns(int32_t preMode) {
  return preMode == static_cast<int32_t>(shared::PreMode::kStopped) ||
         (preMode >= static_cast<int32_t>(shared::PreMode::kBlockAttached) &&
          preMode <= static_cast<int32_t>(shared::PreMode::kLoadingCalibration));
}

CalibrationScreenHost::CalibrationScreenHost(platform::Os& os, platform::TrayPorts& ports,
                                             SupervisorProcess& supervisor, std::function<void(bool ok)> ended)
    : os_(os), ports_(ports), supervisor_(supervisor), ended_(std::move(ended)) {}

void CalibrationScreenHost::Open(GridChoice grid) {
  grid_ = grid;
  // emplace destroys any earlier screen before building the new one, so Open always starts from a
  // fresh screen in kPrompting.
  screen_.emplace(os_, ports_, static_cast<CalibrationScreenOwner&>(*this));
  screen_->Start();
}

void CalibrationScreenHost::CloseBy(const std::function<void()>& close) {
  closing_ = true;
  close();
  closing_ = false;
  userAbort_ = false;
  // The stored result is cleared before Ended runs, and userAbort_ is already false by then, so an
  // end caused by this close never restarts the supervisor.
  if (const std::optional<bool> ok = std::exchange(endedWhileClosing_, std::nullopt)) Ended(*ok);
}

void CalibrationScreenHost::OnCalibrationScreenEnded(bool ok) {
  if (closing_) {
    endedWhileClosing_ = ok;
    return;
  }
  Ended(ok);
}

void CalibrationScreenHost::Ended(bool ok) {
  if (!ok && userAbort_) {
    userAbort_ = false;
    supervisor_.RestartAfterAbort();
  }
  ended_(ok);
}

void CalibrationScreenHost::OnTimer(uint32_t id) {
  if (screen_) screen_->OnTimer(id);
}

void CalibrationScreenHost::OnPromptClosed(bool confirmed) {
  if (screen_) screen_->OnPromptClosed(confirmed);
}

void CalibrationScreenHost::OnReport(uintptr_t wParam, intptr_t lParam) {
  if (screen_) screen_->OnReport(wParam, lParam);
}

void CalibrationScreenHost::OnClose() {
  if (screen_) screen_->OnClose();
}

void CalibrationScreenHost::OnAbortInput() {
  if (screen_) screen_->OnAbortInput();
}

}  // namespace wb::tray
