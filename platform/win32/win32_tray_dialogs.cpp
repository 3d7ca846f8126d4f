/*
 * Runs the tray application's modal dialogs and message boxes and reports their outcomes to
 * whatever TrayEvents the shared route holds. Each Open... call blocks in DialogBoxParamW through
 * RunModal. A Forward object there passes the dialog's messages to the matching member handler,
 * and the call then reports whether the dialog ended with OK. What a dialog needs, such as the
 * shown bitmap, the prompt's window and screen size, or the checkbox state, is set in members
 * before it starts and read by its handler. Events are skipped while no TrayEvents is attached.
 */
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_tray_resources.h"

namespace wb::platform::win32 {
namespace {

// One dialog procedure per template, each forwarding to its member handler.
template <INT_PTR (Win32TrayDialogs::*Handler)(HWND, UINT, WPARAM, LPARAM)>
struct Forward {
  // The only state; the handler runs on this object.
  Win32TrayDialogs* dialogs;
  INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return (dialogs->*Handler)(dialog, message, wParam, lParam);
  }
};

template <INT_PTR (Win32TrayDialogs::*Handler)(HWND, UINT, WPARAM, LPARAM)>
bool RunModal(HINSTANCE instance, int templateId, HWND owner, Win32TrayDialogs* dialogs) {
  // forward can live on this stack frame because DialogBoxParamW returns only after the dialog has
  // ended.
  Forward<Handler> forward{dialogs};
  const INT_PTR result =
      ::DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, &ForwardingDialogProcedure<Forward<Handler>>,
                        reinterpret_cast<LPARAM>(&forward));
  // Any other result counts as not confirmed, whether Cancel or the -1 of a dialog that failed to
  // be created.
  return result == IDOK;
}

// OK and Cancel end a dialog; true when the message was one of them.
bool EndsDialog(HWND dialog, WPARAM wParam) {
  const int command = LOWORD(wParam);
  // A dialog's close box also arrives as IDCANCEL, so closing ends the dialog here as Cancel does.
  if (command != IDOK && command != IDCANCEL) return false;
  ::EndDialog(dialog, command);
  // The command passed to EndDialog becomes DialogBoxParamW's result, which RunModal compares with
  // IDOK.
  return true;
}

}  // namespace

Win32TrayDialogs::Win32TrayDialogs(HINSTANCE instance, TrayEventRoute& route, const Win32TrayShell& mainWindow,
                                   const Win32CalibrationWindow& calibrationWindow)
    : instance_(instance), route_(route), mainWindow_(mainWindow), calibrationWindow_(calibrationWindow) {}

// ---- the 9/12-point choice ----------------------------------------------------

void Win32TrayDialogs::OpenGridChoice() {
  const bool ok =
      RunModal<&Win32TrayDialogs::OnGridChoiceMessage>(instance_, IDD_GRID_CHOICE, mainWindow_.Window(), this);
  // Freed only now, because the picture control showed the bitmap until the dialog was gone.
  gridPicture_.Reset();
  if (route_.events) route_.events->OnGridChoiceClosed(ok);
}

void Win32TrayDialogs::ShowGridPicture(HWND dialog, uint32_t bitmapId) {
  UniqueGdiObject picture(::LoadImageW(instance_, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0));
  ::SendDlgItemMessageW(dialog, IDC_GRID_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture.Get()));
  // The new bitmap is shown before the move frees the previous one, so the control never holds a
  // freed bitmap.
  gridPicture_ = std::move(picture);  // the control does not own what it shows
}

INT_PTR Win32TrayDialogs::OnGridChoiceMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ::CheckRadioButton(dialog, IDC_NINE_POINTS, IDC_TWELVE_POINTS, IDC_NINE_POINTS);
    ShowGridPicture(dialog, IDB_NINE_POINT_GRID);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int command = LOWORD(wParam);
  if (command == IDC_NINE_POINTS || command == IDC_TWELVE_POINTS) {
    ShowGridPicture(dialog, command == IDC_NINE_POINTS ? IDB_NINE_POINT_GRID : IDB_TWELVE_POINT_GRID);
    // The radio button's id is the value reported, 1003 for nine points or 1004 for twelve.
    if (route_.events) route_.events->OnGridChoiceClicked(static_cast<uint32_t>(command));
    return TRUE;
  }
  return EndsDialog(dialog, wParam);
}

// ---- the prompt on the calibration screen ---------------------------------------

HWND Win32TrayDialogs::PromptOwner() const {
  // The calibration window owns the prompt while it exists; otherwise the hidden main dialog does.
  return calibrationWindow_.Window() ? calibrationWindow_.Window() : mainWindow_.Window();
}

void Win32TrayDialogs::OpenPrompt(ScreenSize screen) {
  promptScreen_ = screen;
  // Cleared for each prompt so that only a ClosePrompt during this run suppresses the report
  // below.
  promptClosedByOwner_ = false;
  const bool confirmed = RunModal<&Win32TrayDialogs::OnPromptMessage>(instance_, IDD_PROMPT, PromptOwner(), this);
  // After this point ClosePrompt finds no window and does nothing.
  prompt_ = nullptr;
  if (!promptClosedByOwner_ && route_.events) route_.events->OnPromptClosed(confirmed);
}

void Win32TrayDialogs::ClosePrompt() {
  // prompt_ is set only between WM_INITDIALOG and the return of OpenPrompt, so calls outside that
  // span do nothing.
  if (!prompt_) return;
  // Set before the close message, so that OpenPrompt sees it once the modal loop ends and reports
  // nothing.
  promptClosedByOwner_ = true;
  ::SendMessageW(prompt_, WM_CLOSE, 0, 0);
}

INT_PTR Win32TrayDialogs::OnPromptMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      prompt_ = dialog;
      RECT own{};
      ::GetWindowRect(dialog, &own);
      // Below the screen's centre, so that the red centre mark stays visible.
      const int x = promptScreen_.width / 2 - (own.right - own.left) / 2;
      // For a 1024 x 768 screen and a dialog 300 wide, this gives x = 512 - 150 = 362 and y = 384
      // + 30 = 414.
      const int y = promptScreen_.height / 2 + 30;
      ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      return TRUE;
    }
    case WM_NCHITTEST: {
      // Not draggable: the caption answers as if it were nothing.
      const LRESULT hit = ::DefWindowProcW(dialog, message, wParam, lParam);
      // Other hits return FALSE and keep the default answer.
      return hit == HTCAPTION ? DialogResult(dialog, HTNOWHERE) : FALSE;
    }
    case WM_COMMAND: return EndsDialog(dialog, wParam);
    default: return FALSE;
  }
}

// ---- settings ---------------------------------------------------------------------

void Win32TrayDialogs::OpenSettings(bool checked) {
  // Read by the handler at WM_INITDIALOG to set the checkbox.
  settingsChecked_ = checked;
  const bool ok = RunModal<&Win32TrayDialogs::OnSettingsMessage>(instance_, IDD_SETTINGS, mainWindow_.Window(), this);
  if (route_.events) route_.events->OnSettingsClosed(ok);
}

INT_PTR Win32TrayDialogs::OnSettingsMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ::CheckDlgButton(dialog, IDC_AUTORUN, settingsChecked_ ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // A click is only reported, and what follows from it is left to the logic.
  if (LOWORD(wParam) == IDC_AUTORUN && HIWORD(wParam) == BN_CLICKED) {
    if (route_.events) route_.events->OnSettingsCheckboxClicked();
    return TRUE;
  }
  return EndsDialog(dialog, wParam);
}

// ---- About and message boxes ------------------------------------------------------------

void Win32TrayDialogs::OpenAbout() {
  RunModal<&Win32TrayDialogs::OnAboutMessage>(instance_, IDD_ABOUT, mainWindow_.Window(), this);
  if (route_.events) route_.events->OnAboutClosed();
}

INT_PTR Win32TrayDialogs::OnAboutMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ::SetDlgItemTextW(dialog, IDC_ABOUT_STRING, L"");  // the dialog's string member, never filled
    return TRUE;
  }
  return message == WM_COMMAND && EndsDialog(dialog, wParam);
}

void Win32TrayDialogs::ShowMessageBox(UiText text, UiText caption, MessageBoxOwner owner) {
  // Any other owner gives the box no owner window.
  const HWND ownerWindow = owner == MessageBoxOwner::kCalibrationScreen ? calibrationWindow_.Window() : nullptr;
  // Each text comes from the string table, or from the UTF-8 text when its id is 0 or does not
  // load.
  const std::wstring body = LoadUiText(instance_, text.stringId, text.utf8);
  const std::wstring title = LoadUiText(instance_, caption.stringId, caption.utf8);
  ::MessageBoxW(ownerWindow, body.c_str(), title.c_str(), MB_OK);
}

// ---- the ports together ---------------------------------------------------------------------

Win32TrayPorts::Win32TrayPorts(HINSTANCE instance)
    : shell_(instance, route_),
      calibrationWindow_(instance, route_, shell_),
      dialogs_(instance, route_, shell_, calibrationWindow_) {}

}  // namespace wb::platform::win32
