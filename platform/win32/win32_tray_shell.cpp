#include <cwchar>

#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_record_sizes.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_tray_resources.h"

namespace wb::platform::win32 {
namespace {

constexpr UINT kIconId = 1;  // one icon per owner window
constexpr UINT kNotifyFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
static_assert(kNotifyFlags == 7);
// The most items a menu shows; four are used.
constexpr size_t kMenuRecordCapacity = 12;

}  // namespace

std::wstring LoadUiText(HINSTANCE instance, uint32_t stringId, std::string_view utf8) {
  if (stringId == 0) return Utf8ToWide(utf8);
  const wchar_t* resource = nullptr;
  // A length of 0 asks for a pointer into the resource itself (not terminated).
  const int length = ::LoadStringW(instance, stringId, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || resource == nullptr) return Utf8ToWide(utf8);
  return std::wstring(resource, static_cast<size_t>(length));
}

Win32TrayShell::Win32TrayShell(HINSTANCE instance, TrayEventRoute& route) : instance_(instance), route_(route) {}

// The main window comes with the first attachment, so that a second copy of
// the program, which ends before, never shows one.
void Win32TrayShell::Attach(TrayEvents& events) {
  route_.events = &events;
  if (!window_) CreateMainWindow();
}

void Win32TrayShell::CreateMainWindow() {
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  window_.Reset(::CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_VELMORA_MAIN), nullptr,
                                     &ForwardingDialogProcedure<Win32TrayShell>, reinterpret_cast<LPARAM>(this)));
  HWND window = window_.Get();
  if (!window) return;
  // No taskbar button, and nowhere to be seen.
  const LONG exStyle = ::GetWindowLongW(window, GWL_EXSTYLE);
  ::SetWindowLongW(window, GWL_EXSTYLE, (exStyle & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
  ::SetWindowPos(window, nullptr, -100, -100, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);

  record_.cbSize = NOTIFYICONDATAW_V2_SIZE;
  record_.hWnd = window;
  record_.uID = kIconId;
  record_.uFlags = kNotifyFlags;
  record_.uCallbackMessage = kTrayIconMessage;
  record_.szTip[0] = L'\0';
}

bool Win32TrayShell::AddIcon(uint32_t iconId) { return Notify(NIM_ADD, iconId); }

bool Win32TrayShell::ChangeIcon(uint32_t iconId) { return Notify(NIM_MODIFY, iconId); }

void Win32TrayShell::RemoveIcon() {
  record_.hIcon = nullptr;
  ::Shell_NotifyIconW(NIM_DELETE, &record_);
}

// The shell copies the picture, so the loaded icon goes right after the call.
bool Win32TrayShell::Notify(DWORD operation, uint32_t iconId) {
  const UniqueIcon icon(
      static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(iconId), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                      ::GetSystemMetrics(SM_CYSMICON), 0)));
  record_.hIcon = icon.Get();
  const bool done = ::Shell_NotifyIconW(operation, &record_) != FALSE;
  record_.hIcon = nullptr;
  return done;
}

void Win32TrayShell::ShowMenu(std::span<const MenuItem> items) {
  std::array<MenuItemRecord, kMenuRecordCapacity> records;
  UniqueMenu menu(::CreatePopupMenu());
  if (!menu) return;
  for (size_t i = 0; i < items.size() && i < records.size(); ++i) {
    MenuItemRecord& record = records[i];
    record.normalIcon = record.selectedIcon = static_cast<int32_t>(items[i].iconId);
    record.text = LoadUiText(instance_, items[i].text.stringId, items[i].text.utf8);
    if (!::AppendMenuW(menu.Get(), MF_OWNERDRAW, items[i].commandId, reinterpret_cast<LPCWSTR>(&record))) return;
  }
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  ::SetForegroundWindow(window_.Get());
  ::TrackPopupMenu(menu.Get(), TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, window_.Get(), nullptr);
}

std::string Win32TrayShell::ExecutablePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return WideToUtf8(std::wstring_view(path, ::wcsnlen(path, length)));
}

INT_PTR Win32TrayShell::OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  TrayEvents* events = route_.events;
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    if (events) events->OnTaskbarCreated();
    return TRUE;
  }
  switch (message) {
    case kTrayIconMessage:
      if (events) events->OnTrayIconMessage(static_cast<uint32_t>(LOWORD(lParam)));
      return DialogResult(dialog, 0);
    case WM_COMMAND:
      // Menu choices; OK and Cancel (Enter, Esc, close requests) end nothing.
      if (events && HIWORD(wParam) == 0) events->OnMenuCommand(LOWORD(wParam));
      return TRUE;
    case WM_MEASUREITEM: {
      auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item.CtlType != ODT_MENU) return FALSE;
      MeasureMenuItem(item);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlType != ODT_MENU) return FALSE;
      DrawMenuItem(item, instance_);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace wb::platform::win32
