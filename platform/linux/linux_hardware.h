#pragma once
// The USB hardware of a program: the HID bus and the USB device list. The
// product library makes them on hidraw and sysfs (with udev notices); the
// loopback test library on a receiver server's wire.
#include <memory>

#include "platform/linux/linux_ui_loop.h"
#include "platform/ports/hid_bus.h"
#include "platform/ports/usb_devices.h"

namespace wb::platform::linuxos {

std::unique_ptr<HidBus> MakeHidBus();
std::unique_ptr<UsbDevices> MakeUsbDevices();
std::unique_ptr<DeviceNoticeSource> MakeDeviceNoticeSource();

}  // namespace wb::platform::linuxos
