/*
 * Registers a window for HID device-interface change broadcasts and hands back an owner that holds
 * the system registration. Destroying the returned object unregisters the window through the
 * handle traits' Close.
 */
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

class SystemRegistration final : public DeviceRegistration {
 public:
  explicit SystemRegistration(HDEVNOTIFY handle) : handle_(handle) {}

 private:
  UniqueResource<NotificationHandleTraits> handle_;
};

}  // namespace

DeviceNotification RegisterHidInterfaceNotification(HWND window) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  // The system reads the size to know which broadcast record it was given, so it is set to the
  // full record.
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  ::HidD_GetHidGuid(&filter.dbcc_classguid);
  HDEVNOTIFY handle = ::RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  // On failure no owner is made and the caller gets an empty pointer.
  if (!handle) return nullptr;
  return std::make_unique<SystemRegistration>(handle);
}

}  // namespace wb::platform::win32
