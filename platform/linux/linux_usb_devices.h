#pragma once
// The USB device list from sysfs: every USB device (not its interfaces)
// under <sysfs>/bus/usb/devices, named as Windows names its device instance,
// "USB\VID_2246&PID_0001\<serial, or the sysfs name when it has none>", so
// that the supervisor's table of receivers reads it unchanged.
#include <string>

#include "platform/ports/usb_devices.h"

namespace wb::platform::linuxos {

class SysfsUsbDevices final : public UsbDevices {
 public:
  explicit SysfsUsbDevices(std::string sysfsRoot = "/sys") : sysfsRoot_(std::move(sysfsRoot)) {}
  // nullopt when the bus directory cannot be read at all.
  std::optional<std::vector<std::string>> PresentInstanceIds() override;

 private:
  std::string sysfsRoot_;
};

}  // namespace wb::platform::linuxos
