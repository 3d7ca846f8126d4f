#include "tray/linux/calibration_session.h"

#include "tray/tray_resources.h"

namespace wb::tray {

CalibrationSession::CalibrationSession(platform::Os& os, platform::TrayPorts& ports, shared::SharedBlock block,
                                       GridChoice grid)
    : os_(os),
      ports_(ports),
      supervisor_(os, block),
      grid_(grid),
      calibration_(os, ports, supervisor_, [this](bool ok) { Finish(ok); }) {
  // zelvoctl start launched it; this process closes and relaunches it after an abort.
  supervisor_.Adopt();
}

bool CalibrationSession::Start() {
  if (supervisor_.PreMode() != static_cast<int32_t>(shared::PreMode::kRunning)) return false;
  ports_.shell.Attach(*this);
  os_.uiLoop.SetTimer(timer::kStatus, timer::kStatusMs);
  calibration_.Open(grid_);
  return true;
}

void CalibrationSession::OnUiEvent(const platform::UiEvent& event) {
  switch (event.kind) {
    case platform::UiEvent::Kind::kTimer:
      if (event.timerId == timer::kStatus) return OnStatusTimer();
      calibration_.OnTimer(event.timerId);
      return;
    case platform::UiEvent::Kind::kCloseRequest:  // SIGTERM: the screen's own close rule
      calibration_.OnClose();
      return;
    case platform::UiEvent::Kind::kDeviceChange:
    case platform::UiEvent::Kind::kPowerBroadcast: return;
  }
}

// The tray closes the screen by WM_CLOSE to its title; the screen is ours,
// so the close is a call.
void CalibrationSession::OnStatusTimer() {
  if (!calibration_.IsOpen() || !NoCalibrationRuns(supervisor_.PreMode())) return;
  calibration_.CloseBy([this] { calibration_.OnClose(); });
}

void CalibrationSession::OnPromptClosed(bool confirmed) { calibration_.OnPromptClosed(confirmed); }

void CalibrationSession::OnCalibrationReport(uintptr_t wParam, intptr_t lParam) {
  calibration_.OnReport(wParam, lParam);
}

void CalibrationSession::OnCalibrationClose() { calibration_.OnClose(); }

void CalibrationSession::OnCalibrationAbortInput() { calibration_.OnAbortInput(); }

void CalibrationSession::Finish(bool ok) {
  result_ = ok;
  os_.uiLoop.KillTimer(timer::kStatus);
  os_.uiLoop.Quit();
}

}  // namespace wb::tray
