#pragma once
// HID class devices through SetupAPI and hid.dll.
#include "platform/ports/hid_bus.h"
#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {

// One opened device. A ReadReport in progress must have returned before the
// device is destroyed: the read's buffer and OVERLAPPED record live here.
class Win32HidDevice final : public HidDevice {
 public:
  Win32HidDevice(UniqueHandle writeHandle, UniqueHandle readHandle, UniqueHandle readDone, HidAttributes attributes);
  HidAttributes Attributes() override { return attributes_; }
  HidCapabilities Capabilities() override;
  bool WriteReport(const HidReport& report) override;
  HidReadResult ReadReport(HidReport& report, uint32_t timeoutMs) override;

 private:
  UniqueHandle writeHandle_;  // synchronous; output reports only
  UniqueHandle readHandle_;   // overlapped; the reader thread only
  UniqueHandle readDone_;     // manual-reset completion event of the read
  HidAttributes attributes_;
  OVERLAPPED pendingRead_{};
  HidReport readBuffer_{};
};

class Win32HidBus final : public HidBus {
 public:
  // Interfaces whose HID attributes cannot be read (devices the system
  // holds exclusively, such as keyboards) are left out: their zeroed
  // attributes would match a vendor/product pair that was not configured.
  std::vector<HidDeviceEntry> Enumerate() override;
  // Null when the write handle does not open. A read handle that does not
  // open is not an error: its reads deliver nothing, as on the board link.
  std::unique_ptr<HidDevice> Open(const std::string& path) override;
};

}  // namespace wb::platform::win32
