#pragma once
// The hardware the programs talk to. The product build reaches the real USB
// bus; the loopback build (WB_LOOPBACK_HARDWARE) reaches a receiver server
// on 127.0.0.1 instead. The build chooses one definition of each.
#include <memory>

#include "platform/ports/hid_bus.h"
#include "platform/ports/usb_devices.h"

namespace wb::platform::win32 {

std::unique_ptr<HidBus> MakeHidBus();
std::unique_ptr<UsbDevices> MakeUsbDevices();

}  // namespace wb::platform::win32
