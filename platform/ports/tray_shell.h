#pragma once
// The tray application's own windows: the notification-area icon and its
// popup menu, the modal dialogs, and the full-screen calibration window.
// The ports say *what* to show (resource ids, texts, images and where they
// go); the Win32 shell owns how it is drawn.
//
// Dialogs are opened here and answered through TrayEvents. The logic makes
// every Open... call the last step of the handler that makes it, so a shell
// may run the dialog's modal loop inside the call and report its end from
// there, as DialogBox does.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/registry.h"
#include "platform/ports/screen.h"

namespace wb::platform {

// A user-interface text: the string resource the Win32 build loads (0 when
// the text is not a resource, like the application title) and the same
// text in UTF-8 for the simulation and the logs.
struct UiText {
  uint32_t stringId = 0;
  std::string_view utf8;
};

// Mouse messages the icon's callback carries in lParam.
enum TrayMouseMessage : uint32_t {
  kTrayMouseMove = 0x0200,         // WM_MOUSEMOVE
  kTrayLeftButtonDown = 0x0201,    // WM_LBUTTONDOWN
  kTrayLeftButtonUp = 0x0202,      // WM_LBUTTONUP
  kTrayLeftDoubleClick = 0x0203,   // WM_LBUTTONDBLCLK
  kTrayRightButtonDown = 0x0204,   // WM_RBUTTONDOWN
  kTrayRightButtonUp = 0x0205,     // WM_RBUTTONUP
  kTrayRightDoubleClick = 0x0206,  // WM_RBUTTONDBLCLK
};

// One owner-drawn menu item: its command, text and icon (the same icon for
// the normal and the selected look).
struct MenuItem {
  uint32_t commandId = 0;
  UiText text;
  uint32_t iconId = 0;
};

// One image of the calibration screen, drawn at its natural size centred on
// (centreX, centreY) in screen pixels.
struct ImagePlacement {
  std::string path;  // full path of the PNG file
  int32_t centreX = 0;
  int32_t centreY = 0;
  bool operator==(const ImagePlacement&) const = default;
};

// Everything the calibration screen shows, back to front.
struct CalibrationScene {
  uint32_t background = 0;  // 0x00BBGGRR
  std::vector<ImagePlacement> images;
};

// What the shell reports back, on the user-interface thread.
class TrayEvents {
 public:
  virtual ~TrayEvents() = default;
  // The icon's callback message (WM_TRAYICON, 11139) with its mouse message.
  virtual void OnTrayIconMessage(uint32_t mouseMessage) = 0;
  // The popup menu's choice; 0 when it was dismissed without one.
  virtual void OnMenuCommand(uint32_t commandId) = 0;
  // The shell (Explorer) started again and lost every icon: the registered
  // "TaskbarCreated" message.
  virtual void OnTaskbarCreated() = 0;

  // The 9/12-point choice: a radio button clicked (1003 or 1004), then OK
  // or Cancel.
  virtual void OnGridChoiceClicked(uint32_t radioId) = 0;
  virtual void OnGridChoiceClosed(bool ok) = 0;
  // The prompt on the calibration screen: OK, or Cancel / closed otherwise.
  virtual void OnPromptClosed(bool confirmed) = 0;
  // The settings dialog: checkbox 1005 clicked, then OK or Cancel.
  virtual void OnSettingsCheckboxClicked() = 0;
  virtual void OnSettingsClosed(bool ok) = 0;
  virtual void OnAboutClosed() = 0;

  // Messages to the calibration window: 3034 from a driver, WM_CLOSE, and
  // the abort input (a left-button release on it, or Esc).
  virtual void OnCalibrationReport(uintptr_t wParam, intptr_t lParam) = 0;
  virtual void OnCalibrationClose() = 0;
  virtual void OnCalibrationAbortInput() = 0;
};

// The notification-area icon and its menu (Shell_NotifyIconW, TrackPopupMenu).
class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // Where the shell delivers its events from now on.
  virtual void Attach(TrayEvents& events) = 0;
  // NIM_ADD / NIM_MODIFY with the icon resource and an empty tip; the
  // shell call's result. One icon per program.
  virtual bool AddIcon(uint32_t iconId) = 0;
  virtual bool ChangeIcon(uint32_t iconId) = 0;
  virtual void RemoveIcon() = 0;
  // A popup menu at the cursor, bottom-aligned, after bringing the owner to
  // the foreground; the choice comes back through OnMenuCommand.
  virtual void ShowMenu(std::span<const MenuItem> items) = 0;
  // The executable's full path as the registry stores it (GetModuleFileNameW,
  // at most 260 characters), UTF-8 here.
  virtual std::string ExecutablePath() = 0;
};

enum class MessageBoxOwner { kNone, kCalibrationScreen };

// The modal dialogs (resource templates 158, 134, 159, 100) and message boxes.
class TrayDialogs {
 public:
  virtual ~TrayDialogs() = default;
  // Template 158 with radio 1003 checked and bitmap 183 shown.
  virtual void OpenGridChoice() = 0;
  // Template 134, placed at x = screen width / 2 - its width / 2,
  // y = screen height / 2 + 30 (integer halves); it cannot be dragged.
  virtual void OpenPrompt(ScreenSize screen) = 0;
  // WM_CLOSE to an open prompt from its owner; no OnPromptClosed follows.
  virtual void ClosePrompt() = 0;
  // Template 159 with checkbox 1005 in the given state.
  virtual void OpenSettings(bool checked) = 0;
  // Template 100.
  virtual void OpenAbout() = 0;
  // A message box with an OK button; returns when it is dismissed.
  virtual void ShowMessageBox(UiText text, UiText caption, MessageBoxOwner owner) = 0;
};

// The full-screen calibration window (template 133), titled so that the
// drivers find it. Its messages arrive through TrayEvents; its timers are
// the user-interface loop's.
class CalibrationWindow {
 public:
  virtual ~CalibrationWindow() = default;
  // Creates it with the title at (0, 0) in the given size, topmost.
  virtual bool Open(std::string_view title, ScreenSize size) = 0;
  // Invalidates the whole window; the next paint shows `scene`
  // double-buffered (WM_ERASEBKGND draws nothing).
  virtual void Redraw(const CalibrationScene& scene) = 0;
  // Ends its modal loop with the OK or Cancel result and destroys it.
  virtual void End(bool ok) = 0;
};

// Whether an image file can be loaded (GdipCreateBitmapFromFile succeeds).
class Images {
 public:
  virtual ~Images() = default;
  virtual bool CanLoad(const std::string& path) = 0;
};

// The tray application's ports beside platform::Os.
struct TrayPorts {
  TrayShell& shell;
  TrayDialogs& dialogs;
  CalibrationWindow& calibrationWindow;
  Images& images;
  Registry& registry;
};

}  // namespace wb::platform
