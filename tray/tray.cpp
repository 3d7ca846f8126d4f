/*
 * Runs the tray application on one user-interface loop. RunTray takes a single-instance lock named
 * after the program's base name and creates the shared block. It then builds a Tray, whose
 * Initialise shows the no-driver icon, starts the supervisor and arms the status timer. Each
 * status tick reads the supervisor's preMode, closes a calibration window when NoCalibrationRuns
 * holds, switches the icon or its busy animation on a change, and restarts the supervisor when the
 * primary screen's size changes. Shell events are forwarded to the settings and the calibration
 * host. Exit closes the calibration window and quits the loop, and Run then performs the shutdown.
 */
#include "tray/tray.h"

#include <utility>

#include "tray/tray_menu.h"
#include "tray/tray_resources.h"

namespace wb::tray {

using platform::UiEvent;

// Members initialise in declaration order, so supervisor_ exists before calibration_ receives a
// reference to it; the lambda brings the end of the calibration screen's modal loop back to this
// Tray.
Tray::Tray(platform::Os& os, platform::TrayPorts& ports, shared::SharedBlock block, std::string applicationTitle)
    : os_(os),
      ports_(ports),
      supervisor_(os, block),
      settings_(os, ports, std::move(applicationTitle)),
      calibration_(os, ports, supervisor_, [this](bool ok) { OnScreenModalLoopEnded(ok); }),
      // The size at start-up, so that the first status tick does not restart
      // the supervisor it has just launched.
      lastScreen_(os.screen.PrimarySize()) {}

bool Tray::Initialise() {
  // Attached before the icon is added, so that the icon's messages have a receiver from the start.
  ports_.shell.Attach(*this);
  icon_ = icon::kNoDriver;
  ports_.shell.AddIcon(icon_);
  // The status timer is set only after a successful start; on failure Shutdown removes the icon,
  // and Stop does nothing because nothing was launched.
  if (!supervisor_.Start()) {
    Shutdown();
    return false;
  }
  aboutOpen_ = false;
  os_.uiLoop.SetTimer(timer::kStatus, timer::kStatusMs);
  return true;
}

void Tray::Run() {
  // Returns after Exit's Quit; the shutdown then closes a launched supervisor.
  os_.uiLoop.Run([this](const UiEvent& event) { OnUiEvent(event); });
  Shutdown();
}

void Tray::OnUiEvent(const UiEvent& event) {
  switch (event.kind) {
    case UiEvent::Kind::kTimer:
      // Only the status and animation ids are handled here; every other timer id, such as the
      // calibration timeout, blink and prompt timers, goes to the calibration host.
      if (event.timerId == timer::kStatus) return OnStatusTimer();
      if (event.timerId == timer::kAnimation) return OnAnimationTimer();
      calibration_.OnTimer(event.timerId);
      return;
    case UiEvent::Kind::kCloseRequest:  // Enter, Esc and close requests never end the hidden dialog
    case UiEvent::Kind::kDeviceChange:
    case UiEvent::Kind::kPowerBroadcast: return;
  }
}

// ---- status and icon --------------------------------------------------------

void Tray::OnStatusTimer() {
  // The calibration window is closed before the icon is updated, and the screen size is checked
  // last on every tick.
  const int32_t preMode = supervisor_.PreMode();
  if (NoCalibrationRuns(preMode)) CloseCalibrationScreen();
  if (preMode != lastPreMode_) OnPreModeChanged(preMode);
  CheckScreenSize();
}

void Tray::OnPreModeChanged(int32_t preMode) {
  // With frame_ reset to 1, the first animation tick makes it 2 and shows kBusyFrames[2]; the next
  // two ticks show index 0, then index 1.
  frame_ = 1;
  lastPreMode_ = preMode;
  StopAnimation();
  // In the busy case the picture stays as it was until the first animation tick, 300 ms later.
  if (IsBusy(preMode)) {
    os_.uiLoop.SetTimer(timer::kAnimation, timer::kAnimationMs);
    animating_ = true;
    return;
  }
  // -1 and 9 show at once; other values keep the last picture.
  if (const std::optional<uint32_t> picture = IconFor(preMode, frame_)) SetIcon(*picture);
}

void Tray::CheckScreenSize() {
  const platform::ScreenSize size = os_.screen.PrimarySize();
  // For example, a change from 1920x1080 to 1280x1024 restarts the supervisor once; the following
  // ticks see the stored size and do nothing.
  if (size.width == lastScreen_.width && size.height == lastScreen_.height) return;
  lastScreen_ = size;
  supervisor_.Restart();
}

void Tray::OnAnimationTimer() {
  ++frame_;
  // The preMode is read afresh, so a tick that comes after the status has left the busy range can
  // already show the ready or no-driver picture.
  if (const std::optional<uint32_t> picture = IconFor(supervisor_.PreMode(), frame_)) SetIcon(*picture);
}

void Tray::SetIcon(uint32_t iconId) {
  // Kept so that OnTaskbarCreated can add the icon back with the picture it currently shows.
  icon_ = iconId;
  ports_.shell.ChangeIcon(iconId);
}

void Tray::StopAnimation() {
  if (!animating_) return;
  os_.uiLoop.KillTimer(timer::kAnimation);
  animating_ = false;
}

// By title, as any program may: the window answers WM_CLOSE by its close rule.
void Tray::CloseCalibrationScreen() {
  const platform::WindowId window = os_.windows.FindByTitle(shared::names::kCalibrationWindowTitle);
  if (window == platform::kNoWindow) return;
  calibration_.CloseBy([&] { os_.windows.Send(window, message::kClose, 0, 0); });
}

// A new Explorer has no icons: ours comes back with its current picture.
void Tray::OnTaskbarCreated() { ports_.shell.AddIcon(icon_); }

// ---- menu -------------------------------------------------------------------

void Tray::OnTrayIconMessage(uint32_t mouseMessage) {
  if (!OpensMenu(mouseMessage)) return;
  // While About, settings, or the grid choice and its calibration are open, a click on the icon
  // opens no menu.
  if (aboutOpen_ || settings_.IsOpen() || gridChoiceOpen_) return;
  ports_.shell.ShowMenu(MenuFor(supervisor_.PreMode()));
}

void Tray::OnMenuCommand(uint32_t commandId) {
  switch (commandId) {
    case command::kCalibrate: return OpenGridChoice();
    case command::kSettings: return settings_.Open();
    case command::kAbout: return OpenAbout();
    case command::kExit: return Exit();
    default:  // dismissed
      return;
  }
}

void Tray::OpenAbout() {
  aboutOpen_ = true;
  ports_.dialogs.OpenAbout();
}

void Tray::OnAboutClosed() { aboutOpen_ = false; }

void Tray::OnSettingsCheckboxClicked() { settings_.OnCheckboxClicked(); }

void Tray::OnSettingsClosed(bool ok) { settings_.OnClosed(ok); }

// ---- calibration ------------------------------------------------------------

void Tray::OpenGridChoice() {
  gridChoiceOpen_ = true;
  // Every opening starts from nine points, whatever was chosen the last time.
  grid_ = {3, 3};
  ports_.dialogs.OpenGridChoice();
}

void Tray::OnGridChoiceClicked(uint32_t radioId) {
  // Once the calibration screen is open, late clicks can no longer change the grid in use.
  if (!gridChoiceOpen_ || calibration_.IsOpen()) return;
  if (radioId == control::kNinePointsRadio) grid_ = {3, 3};
  // GridChoice is {columns, rows}, so twelve points are 4 columns by 3 rows.
  if (radioId == control::kTwelvePointsRadio) grid_ = {4, 3};
}

void Tray::OnGridChoiceClosed(bool ok) {
  if (!gridChoiceOpen_ || calibration_.IsOpen()) return;
  // On OK, gridChoiceOpen_ stays true; StartCalibration's refusal or the end of the screen's modal
  // loop clears it.
  if (ok) return StartCalibration();
  gridChoiceOpen_ = false;
}

// WM_START_CALIBRATION: only while the driver tracks.
void Tray::StartCalibration() {
  // The driver must still be running when OK is pressed; otherwise the choice is dropped without a
  // message.
  if (supervisor_.PreMode() != static_cast<int32_t>(shared::PreMode::kRunning)) {
    gridChoiceOpen_ = false;
    return;
  }
  calibration_.Open(grid_);
}

// WM_START_CALIBRATION's modal loop has returned.
void Tray::OnScreenModalLoopEnded(bool) { gridChoiceOpen_ = false; }

void Tray::OnPromptClosed(bool confirmed) { calibration_.OnPromptClosed(confirmed); }

void Tray::OnCalibrationReport(uintptr_t wParam, intptr_t lParam) { calibration_.OnReport(wParam, lParam); }

void Tray::OnCalibrationClose() { calibration_.OnClose(); }

void Tray::OnCalibrationAbortInput() { calibration_.OnAbortInput(); }

// ---- exit -------------------------------------------------------------------

void Tray::Exit() {
  CloseCalibrationScreen();
  os_.uiLoop.Quit();
}

// The main window's destruction, and a start whose supervisor did not launch.
void Tray::Shutdown() {
  ports_.shell.RemoveIcon();
  supervisor_.Stop();
  os_.uiLoop.KillTimer(timer::kStatus);
  StopAnimation();
}

std::string ApplicationTitle(const std::string& modulePath) {
  // Only backslashes separate folders. For example, "C:\apps\Velmora.exe" gives "Velmora.exe" and
  // then "Velmora"; a name without a dot is kept whole, because substr with npos takes the rest.
  const size_t slash = modulePath.find_last_of('\\');
  const std::string file = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
  return file.substr(0, file.find_last_of('.'));
}

int RunTray(platform::Os& os, platform::TrayPorts& ports) {
  const std::string title = ApplicationTitle(os.files.ModulePath());
  // A second copy ends here with exit code 0 and shows nothing.
  if (!os.instanceLock.AcquireSingleInstance(title)) return 0;
  std::optional<shared::SharedBlock> block = CreateSharedBlock(os);
  if (!block) return 0;
  Tray tray(os, ports, *block, title);
  // When Initialise fails, it has already shut down; the exit code is 0 in both cases.
  if (tray.Initialise()) tray.Run();
  return 0;
}

}  // namespace wb::tray
