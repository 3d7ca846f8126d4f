#pragma once
// The program side of the calibration screen, for the tray and for zelvoctl
// on Linux: it keeps the screen, the user-abort flag the screen raises, and
// raises the calibration request through the supervisor when the user
// confirms. When the screen ends with Cancel after a user abort, the
// supervisor restarts (the driver then drops the half-done run).
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ports/os.h"
#include "platform/ports/tray_shell.h"
#include "tray/calibration_screen.h"
#include "tray/supervisor_process.h"

namespace wb::tray {

// A driver that stopped leaves -1 until the supervisor starts the next one,
// which can happen between two status ticks (a watchdog restart follows at
// once). A driver starting up (1 to 4) runs no calibration either, so the
// screen of a calibration its predecessor began closes then too instead of
// waiting for a target that never comes.
bool NoCalibrationRuns(int32_t preMode);

class CalibrationScreenHost final : private CalibrationScreenOwner {
 public:
  // `ended` hears how each screen ended (OK or Cancel), after the restart
  // a user abort asks for.
  CalibrationScreenHost(platform::Os& os, platform::TrayPorts& ports, SupervisorProcess& supervisor,
                        std::function<void(bool ok)> ended);

  void Open(GridChoice grid);
  bool IsOpen() const { return screen_ && screen_->IsOpen(); }
  const CalibrationScreen* Screen() const { return screen_ ? &*screen_ : nullptr; }
  bool UserAbort() const { return userAbort_; }

  // Closes the screen by its close rule through `close` (a WM_CLOSE by
  // title, or the call itself). A screen this close ends is dealt with only
  // once the user-abort flag is cleared: an Esc the screen ignored earlier
  // restarts nothing.
  void CloseBy(const std::function<void()>& close);

  // The screen's messages and timers.
  void OnTimer(uint32_t id);
  void OnPromptClosed(bool confirmed);
  void OnReport(uintptr_t wParam, intptr_t lParam);
  void OnClose();
  void OnAbortInput();

 private:
  // CalibrationScreenOwner
  void OnCalibrationAccepted() override { supervisor_.RequestCalibration(grid_); }
  void OnCalibrationScreenEnded(bool ok) override;
  void RaiseUserAbort() override { userAbort_ = true; }
  bool UserAbortRaised() const override { return userAbort_; }
  void Ended(bool ok);

  platform::Os& os_;
  platform::TrayPorts& ports_;
  SupervisorProcess& supervisor_;
  std::function<void(bool ok)> ended_;
  GridChoice grid_;
  std::optional<CalibrationScreen> screen_;
  bool userAbort_ = false;
  bool closing_ = false;  // inside CloseBy
  std::optional<bool> endedWhileClosing_;
};

}  // namespace wb::tray
