// The product's hardware: hidraw, sysfs, and device notices from udev.
#include "platform/linux/linux_hardware.h"

#include <libudev.h>

#include <cstring>

#include "platform/linux/linux_hid_bus.h"
#include "platform/linux/linux_ui_loop.h"
#include "platform/linux/linux_usb_devices.h"

namespace wb::platform::linuxos {
namespace {

// hidraw nodes stand for HID device interfaces; tty nodes for the serial
// ports Windows announces to every window.
class UdevNotices final : public DeviceNoticeSource {
 public:
  // If udev_new fails, monitor_ stays null, so Fd reports -1.
  UdevNotices() : udev_(::udev_new()) {
    if (udev_ == nullptr) return;
    monitor_ = ::udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
    ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
    // If receiving cannot be enabled, the monitor is released and set to null, so Fd reports -1.
    if (::udev_monitor_enable_receiving(monitor_) != 0) {
      ::udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
  }
  ~UdevNotices() override {
    if (monitor_ != nullptr) ::udev_monitor_unref(monitor_);
    if (udev_ != nullptr) ::udev_unref(udev_);
  }
  // A value of -1 tells the caller there is no descriptor to wait on.
  int Fd() const override { return monitor_ == nullptr ? -1 : ::udev_monitor_get_fd(monitor_); }
  std::vector<DeviceNotice> Take() override {
    std::vector<DeviceNotice> notices;
    // The loop drains events until udev_monitor_receive_device returns null, then frees each
    // device after reading it.
    while (udev_device* device = ::udev_monitor_receive_device(monitor_)) {
      const char* action = ::udev_device_get_action(device);
      const char* subsystem = ::udev_device_get_subsystem(device);
      DeviceNotice notice;
      // Actions other than add and remove (for example change) leave eventCode at 0, and such
      // events are dropped below.
      if (action != nullptr && std::strcmp(action, "add") == 0) notice.eventCode = kDeviceArrival;
      if (action != nullptr && std::strcmp(action, "remove") == 0) notice.eventCode = kDeviceRemoveComplete;
      // Given the subsystem filter, every device that is not hidraw is a tty, and it is reported
      // as a port.
      notice.deviceType =
          subsystem != nullptr && std::strcmp(subsystem, "hidraw") == 0 ? kDeviceTypeInterface : kDeviceTypePort;
      if (notice.eventCode != 0) notices.push_back(notice);
      ::udev_device_unref(device);
    }
    return notices;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<HidBus> MakeHidBus() { return std::make_unique<HidrawBus>(); }
std::unique_ptr<UsbDevices> MakeUsbDevices() { return std::make_unique<SysfsUsbDevices>(); }
std::unique_ptr<DeviceNoticeSource> MakeDeviceNoticeSource() { return std::make_unique<UdevNotices>(); }

}  // namespace wb::platform::linuxos
