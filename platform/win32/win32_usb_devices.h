#pragma once
// The USB devices present, from the device-installation API.
#include "platform/ports/usb_devices.h"

namespace wb::platform::win32 {

class Win32UsbDevices final : public UsbDevices {
 public:
  std::optional<std::vector<std::string>> PresentInstanceIds() override;
};

}  // namespace wb::platform::win32
