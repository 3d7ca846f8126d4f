#pragma once
// The devices present on the USB bus, by their device instance identifiers.
#include <optional>
#include <string>
#include <vector>

namespace wb::platform {

class UsbDevices {
 public:
  virtual ~UsbDevices() = default;
  // The instance identifier (like "USB\VID_2246&PID_0001\7&2C1F0A&0&1") of
  // every present USB device interface, in the system's enumeration order.
  // A device whose details cannot be read is left out; when a buffer cannot
  // be had the list ends with the devices read so far. nullopt when the
  // system gives no device set at all.
  virtual std::optional<std::vector<std::string>> PresentInstanceIds() = 0;
};

}  // namespace wb::platform
