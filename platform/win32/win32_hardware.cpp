/*
 * Builds the real-bus HID and USB device back ends behind their port interfaces.
 */
#include "platform/win32/win32_hardware.h"

#include "platform/win32/win32_hid_bus.h"
#include "platform/win32/win32_usb_devices.h"

namespace wb::platform::win32 {

std::unique_ptr<HidBus> MakeHidBus() { return std::make_unique<Win32HidBus>(); }
std::unique_ptr<UsbDevices> MakeUsbDevices() { return std::make_unique<Win32UsbDevices>(); }

}  // namespace wb::platform::win32
