#pragma once
// WM_DEVICECHANGE notifications for HID device interfaces, sent to a window.
#include <memory>

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

// One registration, withdrawn when it goes. What it holds depends on the
// build: the system's registration, or the loopback build's watcher.
class DeviceRegistration {
 public:
  virtual ~DeviceRegistration() = default;
};
using DeviceNotification = std::unique_ptr<DeviceRegistration>;

// Registers `window` for arrivals and removals of HID device interfaces
// (RegisterDeviceNotificationA, window-handle flag). Empty on failure.
DeviceNotification RegisterHidInterfaceNotification(HWND window);

}  // namespace wb::platform::win32
