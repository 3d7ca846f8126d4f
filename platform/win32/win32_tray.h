#pragma once
// The tray application's windows on Win32: the hidden main dialog that owns
// the notification-area icon and its owner-drawn menu, the modal dialogs of
// the resource script, and the full-screen calibration window.
#include <array>
#include <cstdint>
#include <string>

#include "platform/ports/tray_shell.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_gdiplus.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_registry.h"

#include <shellapi.h>

namespace wb::platform::win32 {

// Where the windows deliver their events; set by TrayShell::Attach.
struct TrayEventRoute {
  TrayEvents* events = nullptr;
};

// One owner-drawn menu item; its address is the item's owner-draw data.
struct MenuItemRecord {
  int32_t separator = 0;
  int32_t spare = 0;
  int32_t normalIcon = 0;
  int32_t selectedIcon = 0;
  std::wstring text;
};

// The menu's look: every item 200 x 22 (a separator 10 high).
constexpr int kMenuItemWidth = 200;
constexpr int kMenuItemHeight = 22;
constexpr int kMenuSeparatorHeight = 10;
void MeasureMenuItem(MEASUREITEMSTRUCT& item);
void DrawMenuItem(const DRAWITEMSTRUCT& item, HINSTANCE instance);

// The hidden main dialog (template 102): icon owner, menu owner, and the
// window whose WM_COMMAND carries the menu's choice.
class Win32TrayShell final : public TrayShell {
 public:
  static constexpr UINT kTrayIconMessage = 11139;

  Win32TrayShell(HINSTANCE instance, TrayEventRoute& route);
  void Attach(TrayEvents& events) override;
  bool AddIcon(uint32_t iconId) override;
  bool ChangeIcon(uint32_t iconId) override;
  void RemoveIcon() override;
  void ShowMenu(std::span<const MenuItem> items) override;
  std::string ExecutablePath() override;

  HWND Window() const { return window_.Get(); }
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void CreateMainWindow();
  bool Notify(DWORD operation, uint32_t iconId);

  HINSTANCE instance_;
  TrayEventRoute& route_;
  NOTIFYICONDATAW record_{};
  UINT taskbarCreated_ = 0;
  UniqueWindow window_;
};

// Template 133, modeless: the driver's 3034 reports, WM_CLOSE and the abort
// input go to the logic; the paint draws the scene double-buffered.
class Win32CalibrationWindow final : public CalibrationWindow {
 public:
  static constexpr UINT kCalibrationReportMessage = 3034;
  static constexpr UINT kDestroyMessage = WM_APP + 0x133;  // private: the ended screen goes

  Win32CalibrationWindow(HINSTANCE instance, TrayEventRoute& route, const Win32TrayShell& owner);
  bool Open(std::string_view title, ScreenSize size) override;
  void Redraw(const CalibrationScene& scene) override;
  void End(bool ok) override;

  HWND Window() const { return window_.Get(); }
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Paint(HWND window);
  void Report(void (TrayEvents::*event)());

  HINSTANCE instance_;
  TrayEventRoute& route_;
  const Win32TrayShell& owner_;
  CalibrationScene scene_;
  UniqueWindow window_;
};

// Templates 158, 134, 159 and 100, run modally inside the Open... calls,
// and the message boxes.
class Win32TrayDialogs final : public TrayDialogs {
 public:
  Win32TrayDialogs(HINSTANCE instance, TrayEventRoute& route, const Win32TrayShell& mainWindow,
                   const Win32CalibrationWindow& calibrationWindow);
  void OpenGridChoice() override;
  void OpenPrompt(ScreenSize screen) override;
  void ClosePrompt() override;
  void OpenSettings(bool checked) override;
  void OpenAbout() override;
  void ShowMessageBox(UiText text, UiText caption, MessageBoxOwner owner) override;

  // For the dialog procedures.
  INT_PTR OnGridChoiceMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnPromptMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnSettingsMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnAboutMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void ShowGridPicture(HWND dialog, uint32_t bitmapId);
  HWND PromptOwner() const;

  HINSTANCE instance_;
  TrayEventRoute& route_;
  const Win32TrayShell& mainWindow_;
  const Win32CalibrationWindow& calibrationWindow_;
  UniqueGdiObject gridPicture_;  // the bitmap the choice dialog shows
  HWND prompt_ = nullptr;
  bool promptClosedByOwner_ = false;
  ScreenSize promptScreen_;
  bool settingsChecked_ = false;
};

// Every tray port of one process.
class Win32TrayPorts {
 public:
  explicit Win32TrayPorts(HINSTANCE instance);
  Win32TrayPorts(const Win32TrayPorts&) = delete;
  Win32TrayPorts& operator=(const Win32TrayPorts&) = delete;
  TrayPorts& Ports() { return ports_; }

 private:
  TrayEventRoute route_;
  Win32TrayShell shell_;
  Win32CalibrationWindow calibrationWindow_;
  Win32TrayDialogs dialogs_;
  Win32Images images_;
  Win32Registry registry_;
  TrayPorts ports_{shell_, dialogs_, calibrationWindow_, images_, registry_};
};

}  // namespace wb::platform::win32
