#pragma once
// WM_DEVICECHANGE notifications for HID device interfaces, sent to a window.
#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {

struct DeviceNotificationTraits {
  using Value = HDEVNOTIFY;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::UnregisterDeviceNotification(value); }
};
// Reset() withdraws the registration; Release() leaves it in place for the
// rest of the process.
using DeviceNotification = UniqueResource<DeviceNotificationTraits>;

// Registers `window` for arrivals and removals of HID device interfaces
// (RegisterDeviceNotificationA, window-handle flag). Empty on failure.
DeviceNotification RegisterHidInterfaceNotification(HWND window);

}  // namespace wb::platform::win32
