/*
 * Drives the tray's full-screen calibration window. A prompt timer opens a confirmation dialog,
 * confirming asks the owner to start the driver, and the driver's reports then add targets or end
 * the run with a code. ScreenState moves from Prompting through Requested and Running to Ended,
 * and the close rule uses it to decide whether a close or abort ends the screen, and with what
 * result. Each change of targets or blink redraws a scene built from the recorded points and four
 * skins, with the newest point blinking. End stops the timers, closes a shown prompt and reports
 * the result to the window and then the owner.
 */
#include "tray/calibration_screen.h"

#include <string_view>

#include "shared/debug_log.h"
#include "shared/shared_block.h"
#include "tray/tray_resources.h"

namespace wb::tray {

namespace {

// GDI+ opens the skins by their wide names, so they are found from the wide
// module path: the ANSI one holds a folder named in Chinese in the bytes of
// the system's code page (Big5, GBK), which are no UTF-8.
std::string SkinPath(const std::string& executablePath, std::string_view skin) {
  // Without a backslash the skins are looked up relative to the current directory:
  // C:\Suite\tray.exe gives C:\Suite\skin\green.png, and tray.exe gives skin\green.png.
  const size_t lastBackslash = executablePath.rfind('\\');
  const std::string directory = lastBackslash == std::string::npos ? "" : executablePath.substr(0, lastBackslash + 1);
  return directory + "skin\\" + std::string(skin);
}

}  // namespace

const char* ScreenStateName(ScreenState state) {
  switch (state) {
    case ScreenState::kPrompting: return "Prompting";
    case ScreenState::kRequested: return "Requested";
    case ScreenState::kRunning: return "Running";
    case ScreenState::kEnded: return "Ended";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

CalibrationScreen::CalibrationScreen(platform::Os& os, platform::TrayPorts& ports, CalibrationScreenOwner& owner)
    : os_(os),
      ports_(ports),
      owner_(owner),
      screen_(os.screen.PrimarySize()),
      greenSkin_(SkinPath(ports.shell.ExecutablePath(), "green.png")),
      blackSkin_(SkinPath(ports.shell.ExecutablePath(), "black.png")),
      textSkin_(SkinPath(ports.shell.ExecutablePath(), "text.png")),
      redSkin_(SkinPath(ports.shell.ExecutablePath(), "red.png")) {}

// Nothing is asked of the driver here; the prompt timer later opens the dialog, and the blink
// timer redraws the newest target.
void CalibrationScreen::Start() {
  ports_.calibrationWindow.Open(shared::names::kCalibrationWindowTitle, screen_);
  ports_.calibrationWindow.Redraw(Scene());
  os_.uiLoop.SetTimer(timer::kBlink, timer::kBlinkMs);
  os_.uiLoop.SetTimer(timer::kPrompt, timer::kPromptMs);
}

void CalibrationScreen::OnTimer(uint32_t id) {
  if (state_ == ScreenState::kEnded) return;
  if (id == timer::kPrompt) return OnPromptTimer();
  if (id == timer::kBlink) return OnBlinkTimer();
  if (id == timer::kCalibrationTimeout) return OnTimeoutTimer();
}

void CalibrationScreen::OnPromptTimer() {
  // The prompt timer acts once: it is killed first, and a prompt already shown or answered is not
  // reopened.
  os_.uiLoop.KillTimer(timer::kPrompt);
  if (prompt_ != Prompt::kNotShown) return;
  prompt_ = Prompt::kShown;
  ports_.dialogs.OpenPrompt(screen_);
}

void CalibrationScreen::OnBlinkTimer() {
  blink_ = !blink_;
  ports_.calibrationWindow.Redraw(Scene());
}

void CalibrationScreen::OnTimeoutTimer() {
  os_.uiLoop.KillTimer(timer::kCalibrationTimeout);
  AllowClose();
}

void CalibrationScreen::OnPromptClosed(bool confirmed) {
  // A prompt the screen closed itself has already been dealt with.
  if (prompt_ != Prompt::kShown) return;
  if (confirmed) {
    prompt_ = Prompt::kDone;
    return OnPromptConfirmed();
  }
  // Reset before OnClose, so OnClose does not close a dialog that is already gone; in Prompting
  // the close rule then ends the screen with ok.
  prompt_ = Prompt::kNotShown;
  OnClose();
}

void CalibrationScreen::OnPromptConfirmed() {
  // Only the first confirmation counts. The timeout set here makes the screen closable even if the
  // driver never sends a target.
  if (state_ != ScreenState::kPrompting) return;
  state_ = ScreenState::kRequested;
  os_.uiLoop.SetTimer(timer::kCalibrationTimeout, timer::kCalibrationTimeoutMs);
  owner_.OnCalibrationAccepted();
}

void CalibrationScreen::OnReport(uintptr_t wParam, intptr_t lParam) {
  if (state_ == ScreenState::kEnded) return;
  // Both words are 32 bits wide in the 32-bit programs that send them.
  const auto y = static_cast<int32_t>(static_cast<uint32_t>(lParam));
  // For example, wParam 120 with lParam 80 adds target (120, 80), while wParam 5 with lParam 0 is
  // handled as code 5.
  if (y != 0) return OnTarget({static_cast<int32_t>(static_cast<uint32_t>(wParam)), y});
  OnCode(wParam);
}

void CalibrationScreen::OnTarget(CalibrationPoint point) {
  // Once kMaxCalibrationPoints are held, further targets are logged and dropped; the list does not
  // wrap.
  if (!Append(point)) {
    LogDebug(os_.diagnostics, "SCWCAL: target %d,%d ignored, the list holds %zu points", point.x, point.y,
             kMaxCalibrationPoints);
    return;
  }
  // The first target makes the screen closable by moving Requested to Running.
  AllowClose();
  ports_.calibrationWindow.Redraw(Scene());
}

void CalibrationScreen::OnCode(uintptr_t code) {
  switch (code) {
    case shared::kCalDataError: return FailWith(text::kCalibrationDataError);
    case shared::kCalLightInterference: return FailWith(text::kLightInterference);
    case shared::kCalIllegalParameter: return FailWith(text::kIllegalParameter);
    case shared::kCalFinished: return Finish();
    // AllowClose first takes the state out of Requested; End(true) then finishes without a message
    // box.
    case shared::kCalEndWithoutMessage: AllowClose(); return End(true);
    default:  // 4 (run started), 7 (all captured) and unknown codes show nothing
      return;
  }
}

void CalibrationScreen::FailWith(platform::UiText text) {
  AllowClose();
  ports_.dialogs.ShowMessageBox(text, text::kCaption, platform::MessageBoxOwner::kCalibrationScreen);
  // AllowClose has already moved Requested to Running, so a running screen ends with false and one
  // still Prompting ends with true.
  ApplyCloseRule();
}

void CalibrationScreen::Finish() {
  // The marker takes a slot, so no real target is the newest any more and Scene draws every target
  // black; if the list is full, the marker is dropped and the last target keeps blinking.
  Append(kEndMarker);
  ports_.calibrationWindow.Redraw(Scene());
  // The driver waits in its SendMessage meanwhile; the user sees every target black.
  os_.clock.Sleep(1000);
  // Finish ends with ok unless the screen has already ended.
  if (state_ != ScreenState::kEnded) End(true);
}

// may-close = 1: only the state that forbids closing changes.
void CalibrationScreen::AllowClose() {
  if (state_ == ScreenState::kRequested) state_ = ScreenState::kRunning;
}

bool CalibrationScreen::Append(CalibrationPoint point) {
  // pointCount_ never exceeds points_.size(), so the write below stays in range.
  if (pointCount_ == points_.size()) return false;
  points_[pointCount_++] = point;
  return true;
}

void CalibrationScreen::OnAbortInput() {
  if (state_ == ScreenState::kEnded) return;
  // The owner learns of the abort before the close rule runs; in Requested that rule reads
  // UserAbortRaised and keeps the screen open.
  owner_.RaiseUserAbort();
  OnClose();
}

void CalibrationScreen::OnClose() {
  if (state_ == ScreenState::kEnded) return;
  if (prompt_ == Prompt::kShown) {
    prompt_ = Prompt::kNotShown;
    ports_.dialogs.ClosePrompt();
  }
  ApplyCloseRule();
}

void CalibrationScreen::ApplyCloseRule() {
  switch (state_) {
    case ScreenState::kPrompting: return End(true);  // the driver was never asked
    case ScreenState::kRequested:
      if (owner_.UserAbortRaised()) return;  // the user cannot abort before the first target or the timeout
      return End(false);
    case ScreenState::kRunning: return End(false);
    case ScreenState::kEnded: return;
  }
}

void CalibrationScreen::End(bool ok) {
  // All three timers are killed whether or not they were set.
  for (const uint32_t id : {timer::kCalibrationTimeout, timer::kBlink, timer::kPrompt}) os_.uiLoop.KillTimer(id);
  if (prompt_ == Prompt::kShown) {
    // Marked done, so neither a later OnPromptClosed nor OnClose acts on this dialog again.
    prompt_ = Prompt::kDone;
    ports_.dialogs.ClosePrompt();
  }
  state_ = ScreenState::kEnded;
  ports_.calibrationWindow.End(ok);
  // The owner is told last, after the window has its result.
  owner_.OnCalibrationScreenEnded(ok);
}

void CalibrationScreen::AddImage(platform::CalibrationScene& scene, const std::string& path, int32_t x,
                                 int32_t y) const {
  // A skin that cannot be loaded draws nothing; calibration still works.
  if (ports_.images.CanLoad(path)) scene.images.push_back({path, x, y});
}

platform::CalibrationScene CalibrationScreen::Scene() const {
  platform::CalibrationScene scene;
  scene.background = kBackgroundColour;
  const int32_t centreX = screen_.width / 2;
  const int32_t centreY = screen_.height / 2;
  // Drawing order: the text skin at the centre, then the targets, then the red skin at the centre
  // over them.
  AddImage(scene, textSkin_, centreX, centreY);
  for (size_t i = 0; i < pointCount_; ++i) {
    const CalibrationPoint point = points_[i];
    if (point == kEndMarker) continue;
    const bool current = i + 1 == pointCount_;
    // Only the newest point blinks: green on alternate blink ticks and black otherwise, like every
    // older point.
    AddImage(scene, current && blink_ ? greenSkin_ : blackSkin_, point.x, point.y);
  }
  AddImage(scene, redSkin_, centreX, centreY);
  return scene;
}

}  // namespace wb::tray
