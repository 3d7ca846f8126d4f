#pragma once
// The HID bus over hidraw. Devices are the /dev/hidrawN nodes, in the
// order of their numbers; vendor and product come from HIDIOCGRAWINFO (or,
// where the node is no hidraw device, from the HID_ID of its sysfs uevent),
// the version from the bcdDevice of the USB device above it in sysfs.
// Both roots are given, so a test can lay out a tree of its own.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>

#include "platform/ports/hid_bus.h"

namespace wb::platform::linuxos {

struct HidrawRoots {
  std::string sysfs = "/sys";
  std::string devices = "/dev";
};

class HidrawBus final : public HidBus {
 public:
  explicit HidrawBus(HidrawRoots roots = {}) : roots_(std::move(roots)) {}
  std::vector<HidDeviceEntry> Enumerate() override;
  std::unique_ptr<HidDevice> Open(const std::string& path) override;

 private:
  HidrawRoots roots_;
};

// One opened hidraw node: reads wait with poll; the receiver's reports carry
// no report number, so hidraw delivers 8 bytes, which become the 9-byte
// report with id 0 that Windows reads.
class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(int fd, HidAttributes attributes) : fd_(fd), attributes_(attributes) {}
  ~HidrawDevice() override;
  HidAttributes Attributes() override { return attributes_; }
  HidCapabilities Capabilities() override;
  bool WriteReport(const HidReport& report) override;
  HidReadResult ReadReport(HidReport& report, uint32_t timeoutMs) override;

 private:
  int fd_;
  HidAttributes attributes_;
};

// "HID_ID=0003:00002246:00000001" in a uevent text: vendor and product.
std::optional<HidAttributes> HidIdFromUevent(std::string_view uevent);
// Usage, usage page and report lengths (with the report-number byte) from a
// report descriptor, as HidP_GetCaps gives them.
HidCapabilities CapabilitiesFromDescriptor(std::span<const uint8_t> descriptor);

}  // namespace wb::platform::linuxos
