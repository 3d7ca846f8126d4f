#pragma once
// Velmora, the tray application: it creates the shared block, starts the
// supervisor, shows the driver status in the tray icon, and offers
// calibration, settings, About and Exit in the icon's menu. All of its state
// lives in one Tray on the user-interface thread; the shell's events and the
// window timers reach it there.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports/os.h"
#include "platform/ports/tray_shell.h"
#include "shared/shared_block.h"
#include "tray/autorun_settings.h"
#include "tray/calibration_screen_host.h"
#include "tray/supervisor_process.h"

namespace wb::tray {

class Tray final : public platform::TrayEvents {
 public:
  Tray(platform::Os& os, platform::TrayPorts& ports, shared::SharedBlock block, std::string applicationTitle);

  // The main window's creation and initialisation: the icon, the supervisor,
  // the status timer. False when the supervisor cannot be launched; the
  // shutdown has then run.
  bool Initialise();
  // The message loop, until Exit; then the shutdown.
  void Run();
  void OnUiEvent(const platform::UiEvent& event);

  // platform::TrayEvents
  void OnTrayIconMessage(uint32_t mouseMessage) override;
  void OnMenuCommand(uint32_t commandId) override;
  void OnTaskbarCreated() override;
  void OnGridChoiceClicked(uint32_t radioId) override;
  void OnGridChoiceClosed(bool ok) override;
  void OnPromptClosed(bool confirmed) override;
  void OnSettingsCheckboxClicked() override;
  void OnSettingsClosed(bool ok) override;
  void OnAboutClosed() override;
  void OnCalibrationReport(uintptr_t wParam, intptr_t lParam) override;
  void OnCalibrationClose() override;
  void OnCalibrationAbortInput() override;

  // For the shell and the tests.
  GridChoice ChosenGrid() const { return grid_; }
  uint32_t IconShown() const { return icon_; }
  bool UserAbort() const { return calibration_.UserAbort(); }
  const CalibrationScreen* Screen() const { return calibration_.Screen(); }

 private:
  void OnStatusTimer();
  void OnPreModeChanged(int32_t preMode);
  void CheckScreenSize();
  void OnAnimationTimer();
  void SetIcon(uint32_t iconId);
  void StopAnimation();
  void CloseCalibrationScreen();

  void OpenGridChoice();
  void StartCalibration();
  void OpenAbout();
  void Exit();
  void Shutdown();

  void OnScreenModalLoopEnded(bool ok);

  platform::Os& os_;
  platform::TrayPorts& ports_;
  SupervisorProcess supervisor_;
  AutorunSettings settings_;
  CalibrationScreenHost calibration_;
  int32_t lastPreMode_ = static_cast<int32_t>(shared::PreMode::kStopped);  // what the start-up icon shows
  platform::ScreenSize lastScreen_;
  uint32_t frame_ = 1;
  bool animating_ = false;
  uint32_t icon_ = 0;
  bool aboutOpen_ = false;
  bool gridChoiceOpen_ = false;  // from the choice dialog's opening to the calibration screen's end
  GridChoice grid_;
};

// Velmora from its start to its end: a second copy, or a shared block that
// cannot be created, ends at once and silently. Returns the exit code (0).
int RunTray(platform::Os& os, platform::TrayPorts& ports);

// The program file's base name ("Velmora" for C:\...\Velmora.exe): the name
// of the single-instance mutex and the caption of the settings' messages.
std::string ApplicationTitle(const std::string& modulePath);

}  // namespace wb::tray
