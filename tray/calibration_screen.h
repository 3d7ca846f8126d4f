#pragma once
// The full-screen calibration window: it asks the user to get ready, raises
// the request through its owner, then shows the targets the driver reports
// with message 3034 until the driver reports the end, an error, or the user
// aborts. One handler per event; the state says what each one may do.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/ports/os.h"
#include "platform/ports/tray_shell.h"

namespace wb::tray {

enum class ScreenState {
  kPrompting,  // awaiting the prompt's OK; closing ends the screen with OK
  kRequested,  // `CalibF` raised, no target yet and under 20 s: the user cannot abort
  kRunning,    // a target arrived or 20 s passed: aborting ends with Cancel
  kEnded,
};
const char* ScreenStateName(ScreenState state);

struct CalibrationPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const CalibrationPoint&) const = default;
};
// Appended with the end code; never drawn.
constexpr CalibrationPoint kEndMarker{-1, -1};
// Targets beyond the list's end are ignored (the drivers send at most 49).
constexpr size_t kMaxCalibrationPoints = 100;

constexpr uint32_t kBackgroundColour = 0x00E6E6E6;  // RGB(230, 230, 230)

// The main dialog, as the screen sees it.
class CalibrationScreenOwner {
 public:
  // WM_CALIBRATION_ACCEPTED: the user confirmed the prompt.
  virtual void OnCalibrationAccepted() = 0;
  // The screen's modal loop ended with OK (true) or Cancel.
  virtual void OnCalibrationScreenEnded(bool ok) = 0;
  // The tray's user-abort flag: the screen raises it on Esc or a click, and
  // its close rule asks for it; the tray clears it.
  virtual void RaiseUserAbort() = 0;
  virtual bool UserAbortRaised() const = 0;

 protected:
  ~CalibrationScreenOwner() = default;
};

class CalibrationScreen {
 public:
  CalibrationScreen(platform::Os& os, platform::TrayPorts& ports, CalibrationScreenOwner& owner);

  // Opens the window full-screen and starts the blink and prompt timers.
  void Start();
  void OnTimer(uint32_t id);
  void OnPromptClosed(bool confirmed);
  // Message 3034: a target when lParam is non-zero, else a code in wParam.
  void OnReport(uintptr_t wParam, intptr_t lParam);
  // WM_CLOSE, and the dialog's cancel command, which follows the same rule.
  void OnClose();
  // A left-button release on the screen, or Esc.
  void OnAbortInput();

  ScreenState State() const { return state_; }
  bool IsOpen() const { return state_ != ScreenState::kEnded; }
  std::span<const CalibrationPoint> Points() const { return {points_.data(), pointCount_}; }
  platform::CalibrationScene Scene() const;

 private:
  // The "get ready" prompt: shown once its timer fires, then answered or
  // closed with the screen. Closing it unanswered lets a later timer show it
  // again.
  enum class Prompt { kNotShown, kShown, kDone };

  void OnPromptTimer();
  void OnBlinkTimer();
  void OnTimeoutTimer();
  void OnPromptConfirmed();
  void OnTarget(CalibrationPoint point);
  void OnCode(uintptr_t code);
  void FailWith(platform::UiText text);
  void Finish();
  void AllowClose();
  bool Append(CalibrationPoint point);
  void ApplyCloseRule();
  void End(bool ok);
  void AddImage(platform::CalibrationScene& scene, const std::string& path, int32_t x, int32_t y) const;

  platform::Os& os_;
  platform::TrayPorts& ports_;
  CalibrationScreenOwner& owner_;
  ScreenState state_ = ScreenState::kPrompting;
  Prompt prompt_ = Prompt::kNotShown;
  bool blink_ = false;
  platform::ScreenSize screen_;
  std::array<CalibrationPoint, kMaxCalibrationPoints> points_{};
  size_t pointCount_ = 0;
  std::string greenSkin_;
  std::string blackSkin_;
  std::string textSkin_;
  std::string redSkin_;
};

}  // namespace wb::tray
