#pragma once
// A program's user-interface thread: its message loop, window timers and
// the device-change and power notices sent to its (hidden) window. Events reach the
// handler on the thread that runs the loop.
#include <cstdint>
#include <functional>
#include <string_view>

namespace wb::platform {

// WM_DEVICECHANGE event codes and the broadcast header's device types.
enum DeviceChangeEvent : uint32_t {
  kDeviceArrival = 0x8000,
  kDeviceQueryChangeConfig = 0x0017,
  kDeviceRemovePending = 0x8003,
  kDeviceRemoveComplete = 0x8004,
  kDeviceTypeSpecific = 0x8005,
  kDeviceUserDefined = 0xFFFF,
};
constexpr uint32_t kDeviceTypeInterface = 5;  // DBT_DEVTYP_DEVICEINTERFACE

// WM_POWERBROADCAST event codes (wParam).
enum PowerEvent : uint32_t {
  kPowerSuspend = 0x04,          // PBT_APMSUSPEND
  kPowerResumeSuspend = 0x07,    // PBT_APMRESUMESUSPEND: resumed by the user
  kPowerResumeAutomatic = 0x12,  // PBT_APMRESUMEAUTOMATIC: resumed, maybe without a user
};

struct UiEvent {
  // kCloseRequest: the window (or the closing window) was asked to close.
  enum class Kind { kTimer, kDeviceChange, kCloseRequest, kPowerBroadcast };
  Kind kind = Kind::kTimer;
  uint32_t timerId = 0;     // kTimer
  uint32_t eventCode = 0;   // kDeviceChange, kPowerBroadcast: wParam
  uint32_t deviceType = 0;  // kDeviceChange: the broadcast header's type, 0 without one
};

using UiHandler = std::function<void(const UiEvent& event)>;

class UiLoop {
 public:
  virtual ~UiLoop() = default;
  // Asks for device-change notices about HID device interfaces
  // (RegisterDeviceNotificationA for the loop's window).
  virtual void RegisterHidDeviceNotices() = 0;
  // A visible but off-screen tool window with this title that other programs
  // find and send WM_CLOSE to; the close reaches the loop as kCloseRequest.
  // It goes with the process.
  virtual bool OpenClosingWindow(std::string_view title) = 0;
  // A repeating window timer; setting an existing id restarts it. Periods
  // that come due while the thread is busy give one timer event, not several.
  virtual bool SetTimer(uint32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // Runs the message loop on the calling thread until Quit.
  virtual void Run(UiHandler handler) = 0;
  virtual void Quit() = 0;
};

}  // namespace wb::platform
