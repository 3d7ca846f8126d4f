#pragma once
// The USB hardware of a loopback build: the HID bus and the USB device list
// of a receiver server, reached through sockets the system's code makes.
#include <memory>

#include "platform/loopback/loopback_socket.h"
#include "platform/ports/hid_bus.h"
#include "platform/ports/usb_devices.h"

namespace wb::platform::loopback {

std::unique_ptr<HidBus> MakeHidBus(SocketFactory connect);
std::unique_ptr<UsbDevices> MakeUsbDevices(SocketFactory connect);

}  // namespace wb::platform::loopback
