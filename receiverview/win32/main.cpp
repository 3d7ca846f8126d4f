// ZelvoView.exe: the receiver view. A window of its own that reads the view
// channel of the shared block (read-only mapping: it cannot change a
// field), draws the camera's frame with the screen's outline, the targets
// and the live spot, shows the driver's state and the verdict, and writes a
// recording into the user's documents folder while Record is on. It ends
// when closed, and with the suite when the tray application that was
// running ends.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <optional>
#include <string>

#include "receiverview/receiver_view.h"
#include "receiverview/view_scene.h"
#include "receiverview/view_texts.h"
#include "shared/shared_block.h"

namespace {

using namespace wb::receiverview;
namespace view = wb::shared::view;

// WinMain creates this named mutex and keeps it owned for the life of the process, because its
// handle is never closed.
constexpr const char* kInstanceMutex = "ZelvoView";
constexpr const char* kTrayMutex = "Velmora";  // the tray's single-instance mutex: its base name
constexpr const wchar_t* kWindowClass = L"ZelvoViewWindow";
// At 30 ms a tick, the once-a-second checks in OnTick fire every 34 ticks, since 34 × 30 = 1020 ≥
// 1000 while 33 × 30 = 990 is not.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 30;
// Control id of the Record button, which Handle compares with LOWORD of WM_COMMAND's wParam.
constexpr int kRecordButton = 100;
constexpr int kClientWidth = 960;
constexpr int kClientHeight = 600;
// The area runs from 16 to 636 across and 16 to 584 down. The panel starts 20 px to its right and
// ends at 944, leaving the same 16 px margin on the right.
constexpr PixelRect kDrawingArea{16, 16, 620, 568};
constexpr int kPanelLeft = 656;
constexpr int kPanelWidth = 288;

// The colours the Wine check looks for: keep them apart from each other.
constexpr COLORREF kWindowColour = RGB(240, 240, 240);
// Fills the camera frame, and is also the background the trail dots fade toward in Blend.
constexpr COLORREF kCameraColour = RGB(24, 32, 40);
constexpr COLORREF kFrameColour = RGB(0, 120, 255);
constexpr COLORREF kOutlineColour = RGB(40, 200, 80);
constexpr COLORREF kTargetColour = RGB(255, 210, 0);
constexpr COLORREF kTrailColour = RGB(255, 140, 0);
constexpr COLORREF kSpotColour = RGB(255, 0, 0);
// These three colour the verdict box: inside, outside, or not yet known.
constexpr COLORREF kInsideColour = RGB(30, 150, 60);
constexpr COLORREF kOutsideColour = RGB(200, 40, 40);
constexpr COLORREF kUnknownColour = RGB(120, 120, 120);

// The first call's length includes the terminator, hence length - 1. The second call writes that
// terminator into the string's own end slot. A result of 0 (failure) or 1 (empty input) gives an
// empty string.
std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
  if (length > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
  return wide;
}

// Mirrors Wide, from UTF-16 back to UTF-8.
std::string Utf8(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The texts from the string table, falling back on the built-in copies.
Texts LoadTexts(HINSTANCE instance) {
  // Each id missing from the string table keeps its built-in copy. Slot 0 is never set, because
  // ids start at kTitle = 1.
  Texts texts = DefaultTexts();
  for (uint32_t id = 1; id < text::kCount; ++id) {
    const wchar_t* resource = nullptr;
    // With a buffer length of 0, LoadStringW returns a read-only pointer into the resource and its
    // length in characters, with no terminator. That is why the wide string is built from an
    // explicit length.
    const int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (length > 0) texts[id] = Utf8(std::wstring(resource, static_cast<size_t>(length)));
  }
  return texts;
}

// Formats into 256 bytes, so longer lines are cut short. No newline is added.
void DebugLine(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}

// Owns the window, its fonts, the block's mapping, the ReceiverView and the open recording file.
// WinMain keeps one instance on its stack for the whole message loop.
class ViewWindow {
 public:
  explicit ViewWindow(HINSTANCE instance) : instance_(instance), texts_(LoadTexts(instance)) {
    // Taken before the window exists, so a tray that was running at start counts as "ran" from the
    // first tick.
    trayRan_ = TrayRuns();
    OpenBlock();
  }

  // There is no background brush: WM_ERASEBKGND is swallowed and OnPaint covers the whole client
  // area. The size is the outer size that gives a 960×600 client area. The style has no sizing
  // border or maximize box, so that size never changes. `this` travels as the creation parameter
  // to WM_NCCREATE.
  bool Create() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ViewWindow::Procedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(128));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) return false;
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, style, FALSE);
    window_ = CreateWindowExW(0, kWindowClass, Wide(texts_[text::kTitle]).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_, this);
    return window_ != nullptr;
  }

  void Show(int show) {
    ShowWindow(window_, show);
    UpdateWindow(window_);
  }

 private:
  // Messages before WM_NCCREATE find no pointer stored and go to DefWindowProcW. `window_` is set
  // here because WM_CREATE arrives before CreateWindowExW has returned.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<ViewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->window_ = window;
    }
    auto* self = reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
  }

  // WM_ENDSESSION with wParam true means the session is ending, so the file is closed right away.
  // WM_DESTROY finishes any recording, stops the timer and posts the quit that ends WinMain's
  // loop.
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CREATE: OnCreate(); return 0;
      case WM_TIMER: OnTick(); return 0;
      case WM_COMMAND:
        if (LOWORD(wParam) == kRecordButton) ToggleRecording();
        return 0;
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: OnPaint(); return 0;
      case WM_ENDSESSION:
        if (wParam) FinishRecording();
        return 0;
      case WM_CLOSE: DestroyWindow(window_); return 0;
      case WM_DESTROY:
        FinishRecording();
        KillTimer(window_, kTickTimer);
        PostQuitMessage(0);
        return 0;
      default: return DefWindowProcW(window_, message, wParam, lParam);
    }
  }

  // Negative heights ask for character heights of 15 and 18 px. The button sits from y 516 to 548,
  // just above the recording line at 556 that DrawPanel draws. The timer starts only now that
  // `window_` is valid.
  void OnCreate() {
    font_ = CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Microsoft JhengHei");
    boldFont_ = CreateFontW(-18, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Microsoft JhengHei");
    recordButton_ =
        CreateWindowExW(0, L"BUTTON", Wide(texts_[text::kRecord]).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        kPanelLeft, kClientHeight - 84, 120, 32, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRecordButton)), instance_, nullptr);
    SendMessageW(recordButton_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    SetTimer(window_, kTickTimer, kTickMs, nullptr);
  }

  // --- the block ------------------------------------------------------------------

  static bool TrayRuns() {
    // Only checks that the name exists: the handle is opened for SYNCHRONIZE, never waited on, and
    // closed at once. A failed open for any reason reads as "not running".
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kTrayMutex);
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
  }

  // Opens only if not open yet. On any failure the handle is closed and `mapping_` is reset, so
  // OnTick tries again a second later, and `view_` gets a block only on success.
  void OpenBlock() {
    if (mapping_) return;
    mapping_ = OpenFileMappingA(FILE_MAP_READ, FALSE, wb::shared::kBlockName);
    if (!mapping_) return;
    void* memory = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, wb::shared::kBlockSize);
    if (!memory) {
      CloseHandle(mapping_);
      mapping_ = nullptr;
      return;
    }
    view_.SetBlock(wb::shared::SharedBlock({static_cast<std::byte*>(memory), wb::shared::kBlockSize}));
  }

  // --- every tick -------------------------------------------------------------------

  void OnTick() {
    const DWORD now = GetTickCount();
    // `ticksWithoutBlock_` counts only while there is no mapping, so retries come about every 34
    // ticks.
    if (!mapping_ && ++ticksWithoutBlock_ * kTickMs >= 1000) {
      ticksWithoutBlock_ = 0;
      OpenBlock();
    }
    // Ticking first means this tick's recording bytes are written, and the verdict announced, from
    // the state just read.
    view_.Tick(now);
    if (view_.Recording()) WriteRecording(view_.TakeRecordingBytes());
    AnnounceVerdict();
    // The suite ended: the tray application that ran has gone.
    if (++ticksSinceTrayCheck_ * kTickMs >= 1000) {
      ticksSinceTrayCheck_ = 0;
      const bool trayRuns = TrayRuns();
      // `trayRan_` latches once the tray has been seen. The view closes only when the tray goes
      // from seen to gone, so a view started without the tray stays open until one appears and
      // later ends.
      if (trayRan_ && !trayRuns) {
        DebugLine("ZelvoView: the suite ended");
        PostMessageW(window_, WM_CLOSE, 0, 0);
      }
      trayRan_ = trayRan_ || trayRuns;
    }
    InvalidateRect(window_, nullptr, FALSE);
  }

  // A line on the debugger output whenever the verdict changes.
  void AnnounceVerdict() {
    // Compares the formatted line with the last one, so output comes only on change.
    // `lastVerdict_` starts empty, so the first tick always prints. Margins that differ by less
    // than the one printed decimal count as no change.
    const Verdict& verdict = view_.State().verdict;
    char line[160] = "ZelvoView: verdict unknown";
    if (verdict.known) {
      static const char* const kEdges[] = {"left", "top", "right", "bottom"};
      std::snprintf(line, sizeof line, "ZelvoView: verdict %s, smallest margin %.1f%% at the %s edge",
                    verdict.inside ? "inside" : "outside", verdict.smallestPercent,
                    kEdges[static_cast<int>(verdict.smallestEdge)]);
    }
    if (line == lastVerdict_) return;
    lastVerdict_ = line;
    DebugLine("%s", line);
  }

  // --- recording ----------------------------------------------------------------------

  void ToggleRecording() {
    if (view_.Recording()) {
      FinishRecording();
    } else {
      StartRecording();
    }
    // Reads Recording() after the toggle, so if StartRecording gave up, the button keeps saying
    // Record.
    SetWindowTextW(recordButton_, Wide(texts_[view_.Recording() ? text::kStop : text::kRecord]).c_str());
  }

  // Nothing is started if the documents folder or the file cannot be had. CREATE_ALWAYS replaces a
  // file of the same name. FILE_SHARE_READ lets others read the file while it is written.
  void StartRecording() {
    wchar_t documents[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) return;
    SYSTEMTIME time;
    GetLocalTime(&time);
    const std::string name =
        RecordingFileName(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    const std::wstring path = std::wstring(documents) + L"\\" + Wide(name);
    file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return;
    // The start time as a four-digit year and two-digit month, day, hour, minute and second,
    // passed into the recording's header.
    char started[32];
    std::snprintf(started, sizeof started, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    recordingPath_ = path;
    // The header bytes from StartRecording are the first thing written to the file.
    WriteRecording(view_.StartRecording(GetTickCount(), started));
    DebugLine("ZelvoView: recording to %s", Utf8(path).c_str());
  }

  void WriteRecording(const std::string& bytes) {
    // No-op when no file is open or there is nothing to write. Bytes are appended in the order
    // they are passed in.
    if (file_ == INVALID_HANDLE_VALUE || bytes.empty()) return;
    DWORD written = 0;
    WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

  void FinishRecording() {
    // This guard lets WM_ENDSESSION and the later WM_DESTROY both call here without closing the
    // file twice.
    if (!view_.Recording()) return;
    // Time and size are read before StopRecording, whose final bytes are written before the handle
    // is closed.
    const DWORD elapsed = view_.RecordingMs(GetTickCount());
    const uint64_t bytes = view_.RecordingBytes();
    WriteRecording(view_.StopRecording());
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // The saved line is the saved text with its first "%s" replaced by the file's path. It stays
    // on the panel until the next recording ends.
    savedLine_ =
        Wide(std::string(texts_[text::kSaved]).replace(texts_[text::kSaved].find("%s"), 2, Utf8(recordingPath_)));
    DebugLine("ZelvoView: recording saved, %lu ms, %lu bytes", static_cast<unsigned long>(elapsed),
              static_cast<unsigned long>(bytes));
  }

  // --- drawing --------------------------------------------------------------------------

  void OnPaint() {
    // Everything is drawn into a memory bitmap the size of the client area and copied to the
    // screen in one BitBlt. Together with the swallowed erase, this keeps the 30 ms repaint from
    // flickering.
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(window_, &paint);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kClientWidth, kClientHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    Fill(dc, {0, 0, kClientWidth, kClientHeight}, kWindowColour);
    DrawCamera(dc);
    DrawPanel(dc);
    BitBlt(screen, 0, 0, kClientWidth, kClientHeight, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(window_, &paint);
  }

  // FillRect leaves out the right and bottom edges of `rect`.
  static void Fill(HDC dc, RECT rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }

  // Ellipse leaves out its right and bottom bounds, hence the +1. A radius of 2 gives a dot 5 px
  // across, centred on `at`.
  static void Dot(HDC dc, PixelPoint at, int radius, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Ellipse(dc, at.x - radius, at.y - radius, at.x + radius + 1, at.y + radius + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
  }

  // A linear mix, rounded. Strength 1 gives `colour` and 0 gives `background`. For the trail's red
  // over the camera colour at 0.5: 24 + (255 − 24) × 0.5 + 0.5 = 140.
  static COLORREF Blend(COLORREF colour, COLORREF background, double strength) {
    const auto mix = [strength](int a, int b) { return static_cast<int>(b + (a - b) * strength + 0.5); };
    return RGB(mix(GetRValue(colour), GetRValue(background)), mix(GetGValue(colour), GetGValue(background)),
               mix(GetBValue(colour), GetBValue(background)));
  }

  void DrawCamera(HDC dc) {
    const ViewState& state = view_.State();
    const FrameLayout layout = LayoutFor(state, kDrawingArea);
    const PixelRect frame = layout.Frame();
    Fill(dc, {frame.left, frame.top, frame.left + frame.width, frame.top + frame.height}, kCameraColour);
    HPEN framePen = CreatePen(PS_SOLID, 2, kFrameColour);
    HGDIOBJ oldPen = SelectObject(dc, framePen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // The 2 px border sits just outside the camera area, so it never covers a drawn point.
    Rectangle(dc, frame.left - 2, frame.top - 2, frame.left + frame.width + 2, frame.top + frame.height + 2);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(framePen);
    // With no driver or no calibration, only the empty frame is drawn, with no outline, targets,
    // trail or spot.
    if (!state.DriverRuns() || !state.calibration) return;

    const view::DriverCalibration& held = *state.calibration;
    if (!held.outline.empty()) {
      std::vector<POINT> points;
      for (const CameraPoint& at : held.outline) {
        const PixelPoint p = layout.ToPixels(at);
        points.push_back({p.x, p.y});
      }
      // Repeating the first point closes the outline.
      points.push_back(points.front());
      HPEN pen = CreatePen(PS_SOLID, 2, kOutlineColour);
      oldPen = SelectObject(dc, pen);
      Polyline(dc, points.data(), static_cast<int>(points.size()));
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
    HPEN targetPen = CreatePen(PS_SOLID, 2, kTargetColour);
    oldPen = SelectObject(dc, targetPen);
    for (const CameraPoint& target : held.targets) {
      const PixelPoint p = layout.ToPixels(target);
      // LineTo leaves out its end point, so −6 to +7 gives a 13 px cross centred on the target.
      MoveToEx(dc, p.x - 6, p.y, nullptr);
      LineTo(dc, p.x + 7, p.y);
      MoveToEx(dc, p.x, p.y - 6, nullptr);
      LineTo(dc, p.x, p.y + 7);
    }
    SelectObject(dc, oldPen);
    DeleteObject(targetPen);

    for (const TrailPoint& point : state.trail) {
      Dot(dc, layout.ToPixels(point.at), 2, Blend(kTrailColour, kCameraColour, TrailStrength(point.ageMs)));
    }
    if (state.spot) Dot(dc, layout.ToPixels(*state.spot), 5, kSpotColour);
  }

  // Each line takes `height` pixels and moves `y` down by that much for the next one. DT_NOPREFIX
  // makes an '&' print as itself.
  void Text(HDC dc, const std::string& line, int& y, HFONT font, COLORREF colour, int height = 22) {
    SelectObject(dc, font);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    RECT rect{kPanelLeft, y, kPanelLeft + kPanelWidth, y + height};
    const std::wstring wide = Wide(line);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    y += height;
  }

  void DrawPanel(HDC dc) {
    const ViewState& state = view_.State();
    int y = 16;
    Text(dc, texts_[text::kTitle], y, boldFont_, RGB(0, 0, 0), 30);
    for (const std::string& line : StatusLines(state, texts_)) Text(dc, line, y, font_, RGB(0, 0, 0));

    // The verdict, at a glance: a coloured box with its two lines.
    y += 12;
    const COLORREF box = !state.verdict.known ? kUnknownColour : state.verdict.inside ? kInsideColour : kOutsideColour;
    // The box starts 6 px above the first verdict line and 8 px left of the panel. Its 62 px cover
    // the two 26 px lines below.
    Fill(dc, {kPanelLeft - 8, y - 6, kPanelLeft + kPanelWidth, y + 56}, box);
    for (const std::string& line : VerdictLines(state.verdict, texts_))
      Text(dc, line, y, boldFont_, RGB(255, 255, 255), 26);

    // A fixed row near the bottom, below the Record button, whatever the status lines above took.
    int recordY = kClientHeight - 44;
    if (view_.Recording()) {
      Text(dc, RecordingLine(view_.RecordingMs(GetTickCount()), view_.RecordingBytes(), texts_), recordY, font_,
           RGB(200, 0, 0));
    } else if (!savedLine_.empty()) {
      Text(dc, Utf8(savedLine_), recordY, font_, RGB(0, 0, 0));
    }
  }

  HINSTANCE instance_;
  Texts texts_;
  HWND window_ = nullptr;
  HWND recordButton_ = nullptr;
  HFONT font_ = nullptr;
  HFONT boldFont_ = nullptr;
  HANDLE mapping_ = nullptr;
  // No block until OpenBlock hands one over.
  ReceiverView view_{std::nullopt};
  int ticksWithoutBlock_ = 0;
  int ticksSinceTrayCheck_ = 0;
  bool trayRan_ = false;
  std::string lastVerdict_;
  // INVALID_HANDLE_VALUE whenever no recording file is open.
  HANDLE file_ = INVALID_HANDLE_VALUE;
  // Kept after a recording ends, for the saved line.
  std::wstring recordingPath_;
  std::wstring savedLine_;
};

}  // namespace

// GetMessageW returns 0 on WM_QUIT and −1 on error, and the loop ends on either. A failed window
// creation exits with 1.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // One view a desktop; a second copy ends at once.
  CreateMutexA(nullptr, TRUE, kInstanceMutex);
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  ViewWindow window(instance);
  if (!window.Create()) return 1;
  window.Show(show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
