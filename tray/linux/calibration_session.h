#pragma once
// zelvoctl's calibration: the tray's part of it without the tray. It opens
// the calibration screen (the tray's CalibrationScreen, the same states,
// codes and close rule) when the driver tracks, raises the request through
// the supervisor object, watches `preMode` every second as the tray's
// status timer does (a driver that stopped or is starting up closes the
// screen), restarts the supervisor after a user abort, and ends the loop
// with the screen.
#include <optional>

#include "platform/ports/os.h"
#include "platform/ports/tray_shell.h"
#include "shared/shared_block.h"
#include "tray/calibration_screen_host.h"
#include "tray/supervisor_process.h"

namespace wb::tray {

class CalibrationSession final : public platform::TrayEvents {
 public:
  CalibrationSession(platform::Os& os, platform::TrayPorts& ports, shared::SharedBlock block, GridChoice grid);

  // False (and nothing shown) unless the driver tracks (`preMode` 9).
  bool Start();
  void OnUiEvent(const platform::UiEvent& event);
  // How the screen ended: OK, Cancel, or still open.
  std::optional<bool> Result() const { return result_; }
  const CalibrationScreen* Screen() const { return calibration_.Screen(); }

  // platform::TrayEvents: the prompt and the screen's messages; the tray's
  // icon, menu and dialogs do not exist here.
  void OnTrayIconMessage(uint32_t) override {}
  void OnMenuCommand(uint32_t) override {}
  void OnTaskbarCreated() override {}
  void OnGridChoiceClicked(uint32_t) override {}
  void OnGridChoiceClosed(bool) override {}
  void OnPromptClosed(bool confirmed) override;
  void OnSettingsCheckboxClicked() override {}
  void OnSettingsClosed(bool) override {}
  void OnAboutClosed() override {}
  void OnCalibrationReport(uintptr_t wParam, intptr_t lParam) override;
  void OnCalibrationClose() override;
  void OnCalibrationAbortInput() override;

 private:
  void OnStatusTimer();
  void Finish(bool ok);

  platform::Os& os_;
  platform::TrayPorts& ports_;
  SupervisorProcess supervisor_;
  GridChoice grid_;
  CalibrationScreenHost calibration_;
  std::optional<bool> result_;
};

}  // namespace wb::tray
