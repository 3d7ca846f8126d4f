#include "platform/win32/win32_device_notification.h"

#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_hid_api.h"
#include "platform/win32/win32_record_sizes.h"

namespace wb::platform::win32 {
namespace {

struct NotificationHandleTraits {
  using Value = HDEVNOTIFY;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  static void Close(Value value) { ::UnregisterDeviceNotification(value); }
};

}  // namespace

struct DeviceNotification::Registration {
  UniqueResource<NotificationHandleTraits> handle;
};

DeviceNotification::DeviceNotification() = default;
DeviceNotification::DeviceNotification(std::unique_ptr<Registration> registration)
    : registration_(std::move(registration)) {}
DeviceNotification::DeviceNotification(DeviceNotification&&) noexcept = default;
DeviceNotification& DeviceNotification::operator=(DeviceNotification&&) noexcept = default;
DeviceNotification::~DeviceNotification() = default;

DeviceNotification RegisterHidInterfaceNotification(HWND window) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  ::HidD_GetHidGuid(&filter.dbcc_classguid);
  HDEVNOTIFY handle = ::RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (!handle) return {};
  auto registration = std::make_unique<DeviceNotification::Registration>();
  registration->handle.Reset(handle);
  return DeviceNotification(std::move(registration));
}

}  // namespace wb::platform::win32
