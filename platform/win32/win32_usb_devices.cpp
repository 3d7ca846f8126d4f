#include "platform/win32/win32_usb_devices.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_record_sizes.h"

#include <cfgmgr32.h>

namespace wb::platform::win32 {
namespace {

// GUID_DEVINTERFACE_USB_DEVICE: every USB device, whatever its class.
constexpr GUID kUsbDeviceInterfaceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr DWORD kPresentInterfaces = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;  // 0x12
static_assert(kPresentInterfaces == 0x12);
constexpr size_t kInstanceIdBuffer = 520;

enum class DetailRead { kRead, kSkip, kOutOfMemory };

// The device node behind one interface: a size query, then the detail
// record with its device-information record.
DetailRead ReadDeviceNode(HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& interfaceData, SP_DEVINFO_DATA& node) {
  DWORD requiredSize = 0;
  if (!::SetupDiGetDeviceInterfaceDetailA(devices, &interfaceData, nullptr, 0, &requiredSize, nullptr) &&
      ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return DetailRead::kSkip;
  }
  // One byte more than asked for; an allocation that fails ends the scan.
  std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[requiredSize + 1]());
  if (!buffer) return DetailRead::kOutOfMemory;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  node.cbSize = sizeof(SP_DEVINFO_DATA);
  if (!::SetupDiGetDeviceInterfaceDetailA(devices, &interfaceData, detail, requiredSize, nullptr, &node)) {
    return DetailRead::kSkip;
  }
  return DetailRead::kRead;
}

std::string InstanceId(DEVINST node) {
  char id[kInstanceIdBuffer] = {};
  // The buffer stays zeroed on failure: the device then counts as nothing.
  ::CM_Get_Device_IDA(node, id, kInstanceIdBuffer, 0);
  return std::string(id, strnlen(id, kInstanceIdBuffer));
}

}  // namespace

std::optional<std::vector<std::string>> Win32UsbDevices::PresentInstanceIds() {
  const UniqueDeviceInfoSet devices{
      ::SetupDiGetClassDevsA(&kUsbDeviceInterfaceClass, nullptr, nullptr, kPresentInterfaces)};
  if (!devices) return std::nullopt;
  std::vector<std::string> ids;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  for (DWORD index = 0;
       ::SetupDiEnumDeviceInterfaces(devices.Get(), nullptr, &kUsbDeviceInterfaceClass, index, &interfaceData);
       ++index) {
    SP_DEVINFO_DATA node{};
    const DetailRead read = ReadDeviceNode(devices.Get(), interfaceData, node);
    if (read == DetailRead::kOutOfMemory) break;
    if (read == DetailRead::kSkip) continue;
    ids.push_back(InstanceId(node.DevInst));
  }
  return ids;
}

}  // namespace wb::platform::win32
