// The simulated PC's USB device list, as the device manager shows it.
#include "platform/sim/sim_machine.h"

namespace wb::platform::sim {

SimMachine::UsbDeviceHandle SimMachine::PlugUsbDevice(std::string instanceId, uint32_t noticeDeviceType) {
  UsbDeviceHandle handle;
  {
    std::lock_guard lock(mutex_);
    // Handles start at 1 and only grow, so a stale handle never matches a newer device.
    handle = nextUsbDevice_++;
    usbDevices_.push_back({handle, std::move(instanceId), noticeDeviceType});
  }
  // The notice goes out after the lock is released, so listeners may query the device list.
  BroadcastDeviceChange(kDeviceArrival, noticeDeviceType);
  return handle;
}

void SimMachine::UnplugUsbDevice(UsbDeviceHandle device, bool announce) {
  std::optional<uint32_t> noticeDeviceType;
  {
    std::lock_guard lock(mutex_);
    for (auto it = usbDevices_.begin(); it != usbDevices_.end(); ++it) {
      if (it->handle != device) continue;
      noticeDeviceType = it->noticeDeviceType;
      usbDevices_.erase(it);
      break;
    }
  }
  // No notice when the handle matched nothing or announce is false; the device is gone from the
  // list either way.
  if (noticeDeviceType && announce) BroadcastDeviceChange(kDeviceRemoveComplete, *noticeDeviceType);
}

std::optional<std::vector<std::string>> SimMachine::UsbInstanceIds() const {
  std::lock_guard lock(mutex_);
  if (usbDeviceSetFails_) return std::nullopt;
  std::vector<std::string> ids;
  for (const UsbDevice& device : usbDevices_) ids.push_back(device.instanceId);
  return ids;
}

void SimMachine::SetUsbDeviceSetFails(bool fails) {
  std::lock_guard lock(mutex_);
  usbDeviceSetFails_ = fails;
}

}  // namespace wb::platform::sim
