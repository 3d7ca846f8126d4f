#include "platform/win32/win32_device_notification.h"

#include "platform/win32/win32_hid_api.h"
#include "platform/win32/win32_record_sizes.h"

namespace wb::platform::win32 {

DeviceNotification RegisterHidInterfaceNotification(HWND window) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  ::HidD_GetHidGuid(&filter.dbcc_classguid);
  return DeviceNotification{::RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)};
}

}  // namespace wb::platform::win32
