#include "tray/linux/calibration_session.h"

#include <utility>

#include "tray/tray_resources.h"

namespace wb::tray {

namespace {

// As the tray's status tick: a driver that stopped, or one starting up,
// runs no calibration.
bool NoCalibrationRuns(int32_t preMode) {
  return preMode == static_cast<int32_t>(shared::PreMode::kStopped) ||
         (preMode >= static_cast<int32_t>(shared::PreMode::kBlockAttached) &&
          preMode <= static_cast<int32_t>(shared::PreMode::kLoadingCalibration));
}

}  // namespace

CalibrationSession::CalibrationSession(platform::Os& os, platform::TrayPorts& ports, shared::SharedBlock block,
                                       GridChoice grid)
    : os_(os), ports_(ports), supervisor_(os, block), grid_(grid) {
  // zelvoctl start launched it; this process closes and relaunches it after an abort.
  supervisor_.Adopt();
}

bool CalibrationSession::Start() {
  if (supervisor_.PreMode() != static_cast<int32_t>(shared::PreMode::kRunning)) return false;
  ports_.shell.Attach(*this);
  os_.uiLoop.SetTimer(timer::kStatus, timer::kStatusMs);
  screen_.emplace(os_, ports_, static_cast<CalibrationScreenOwner&>(*this));
  screen_->Start();
  return true;
}

void CalibrationSession::OnUiEvent(const platform::UiEvent& event) {
  switch (event.kind) {
    case platform::UiEvent::Kind::kTimer:
      if (event.timerId == timer::kStatus) return OnStatusTimer();
      if (screen_) screen_->OnTimer(event.timerId);
      return;
    case platform::UiEvent::Kind::kCloseRequest:  // SIGTERM: the screen's own close rule
      if (screen_) screen_->OnClose();
      return;
    case platform::UiEvent::Kind::kDeviceChange:
    case platform::UiEvent::Kind::kPowerBroadcast: return;
  }
}

// The tray closes the screen by WM_CLOSE to its title and clears the
// user-abort flag after the close; the screen is ours, so the close is a call.
void CalibrationSession::OnStatusTimer() {
  if (!screen_ || !screen_->IsOpen() || !NoCalibrationRuns(supervisor_.PreMode())) return;
  closingScreen_ = true;
  screen_->OnClose();
  closingScreen_ = false;
  userAbort_ = false;
  if (const std::optional<bool> ok = std::exchange(endedWhileClosing_, std::nullopt)) Finish(*ok);
}

void CalibrationSession::OnPromptClosed(bool confirmed) {
  if (screen_) screen_->OnPromptClosed(confirmed);
}

void CalibrationSession::OnCalibrationReport(uintptr_t wParam, intptr_t lParam) {
  if (screen_) screen_->OnReport(wParam, lParam);
}

void CalibrationSession::OnCalibrationClose() {
  if (screen_) screen_->OnClose();
}

void CalibrationSession::OnCalibrationAbortInput() {
  if (screen_) screen_->OnAbortInput();
}

void CalibrationSession::OnCalibrationAccepted() { supervisor_.RequestCalibration(grid_); }

void CalibrationSession::OnCalibrationScreenEnded(bool ok) {
  if (closingScreen_) {
    endedWhileClosing_ = ok;
    return;
  }
  Finish(ok);
}

void CalibrationSession::Finish(bool ok) {
  if (!ok && userAbort_) {
    userAbort_ = false;
    supervisor_.RestartAfterAbort();
  }
  result_ = ok;
  os_.uiLoop.KillTimer(timer::kStatus);
  os_.uiLoop.Quit();
}

}  // namespace wb::tray
