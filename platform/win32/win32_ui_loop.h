#pragma once
// The user-interface thread of a windowless program: one hidden tool window
// off the screen that owns the timers, receives WM_DEVICECHANGE and
// WM_POWERBROADCAST and carries an About entry in its system menu; and,
// where a program asks for it, a closing window that others send WM_CLOSE.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/ui_loop.h"

namespace wb::platform::win32 {

struct UiLoopWindowOptions {
  std::string title;      // window title (never shown on the task bar)
  std::string aboutText;  // the About entry's box; no entry when empty
  std::string aboutMenuText = "About...";
  uint16_t iconResource = 128;
  int32_t x = -100;  // where the zero-size window sits, off the screen
  int32_t y = -100;
  bool noActivate = false;  // WS_EX_NOACTIVATE: clicks never bring it forward
};

class Win32UiLoop final : public UiLoop {
 public:
  static constexpr uint32_t kAboutCommand = 16;

  Win32UiLoop();
  ~Win32UiLoop() override;
  // Takes effect when the window is created, on the first use of the loop.
  void SetWindowOptions(UiLoopWindowOptions options);

  void RegisterHidDeviceNotices() override;
  bool OpenClosingWindow(std::string_view title) override;
  bool SetTimer(uint32_t id, uint32_t periodMs) override;
  void KillTimer(uint32_t id) override;
  void Run(UiHandler handler) override;
  void Quit() override;

  // The window and what its procedure needs (defined with the procedure).
  struct Window;

 private:
  Window& EnsureWindow();
  std::unique_ptr<Window> window_;
  UiLoopWindowOptions options_;
};

}  // namespace wb::platform::win32
