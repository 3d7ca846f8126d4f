#pragma once
// The HID class devices on the USB bus.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wb::platform {

constexpr size_t kHidReportSize = 9;  // report id + 8 bytes, both directions
using HidReport = std::array<uint8_t, kHidReportSize>;
// Input reports the HID class driver holds for a reader that has not read
// them yet; when its ring is full, the oldest is dropped.
constexpr size_t kHidInputBufferReports = 32;

struct HidAttributes {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;
};

struct HidCapabilities {
  uint16_t usage = 0;
  uint16_t usagePage = 0;
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  uint16_t featureReportLength = 0;
};

enum class HidReadResult {
  kReport,    // a whole report arrived
  kTimedOut,  // nothing within the wait; the pending read was cancelled
  kFailed,    // the read completed with an error (device gone)
  kShort,     // the read completed with a byte count other than 9
};

// One opened device: a synchronous write handle and an overlapped read handle.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  virtual HidAttributes Attributes() = 0;
  virtual HidCapabilities Capabilities() = 0;
  // WriteFile of one output report; the result is informational only.
  virtual bool WriteReport(const HidReport& report) = 0;
  // ReadFile + timed wait + CancelIo on time-out.
  virtual HidReadResult ReadReport(HidReport& report, uint32_t timeoutMs) = 0;
};

struct HidDeviceEntry {
  std::string path;
  HidAttributes attributes;
};

class HidBus {
 public:
  virtual ~HidBus() = default;
  // Present HID interfaces in the operating system's enumeration order.
  virtual std::vector<HidDeviceEntry> Enumerate() = 0;
  // Opens a listed device for the link; null when it cannot be opened.
  virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

}  // namespace wb::platform
