// The loopback build's hardware: the HID bus and the USB device list of a
// receiver server on 127.0.0.1 (see platform/loopback/loopback_wire.h).
// Everything else the programs do stays on the real Win32 API.
#include "platform/loopback/loopback_devices.h"
#include "platform/win32/loopback/loopback_socket.h"
#include "platform/win32/win32_hardware.h"

namespace wb::platform::win32 {
namespace {

std::unique_ptr<platform::loopback::Socket> Connect() { return std::make_unique<loopback::LoopbackSocket>(); }

}  // namespace

std::unique_ptr<HidBus> MakeHidBus() { return platform::loopback::MakeHidBus(Connect); }
std::unique_ptr<UsbDevices> MakeUsbDevices() { return platform::loopback::MakeUsbDevices(Connect); }

}  // namespace wb::platform::win32
