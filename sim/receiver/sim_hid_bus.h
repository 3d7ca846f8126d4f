#pragma once
// The machine's HID bus under the simulation: devices are plugged in and out
// by the test (or unplug themselves), every open handle has its own input
// buffer of 32 reports as the HID class driver keeps, and reads block in
// virtual time.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/hid_bus.h"
#include "sim/receiver/kernel_board_runner.h"
#include "sim/kernel/kernel.h"
#include "sim/receiver/receiver_board.h"

namespace wb::sim {

// What the bus gives a plugged device: a way to send input reports to every
// open handle, and a way to pull its own plug.
struct HidDeviceLink {
  std::function<void(const platform::HidReport&)> sendInput;
  std::function<void()> unplug;
};

// A device on the bus.
class SimHidDeviceModel {
 public:
  virtual ~SimHidDeviceModel() = default;
  virtual platform::HidAttributes Attributes() const = 0;
  virtual platform::HidCapabilities Capabilities() const;
  virtual void Connected(HidDeviceLink link) { (void)link; }
  virtual void Disconnected() {}
  // An output report written by the host, at the current virtual time.
  virtual void OutputReport(const platform::HidReport& report) { (void)report; }
};

// Any other HID device (a keyboard, a mouse): present, silent.
class OtherHidDevice final : public SimHidDeviceModel {
 public:
  OtherHidDevice(uint16_t vendorId, uint16_t productId) : attributes_{vendorId, productId, 0x0100} {}
  platform::HidAttributes Attributes() const override { return attributes_; }

 private:
  platform::HidAttributes attributes_;
};

// The receiver on USB: the board behind the USB framing. Input reports leave
// at most one per millisecond (the interrupt endpoint's interval), so a long
// reply does not overrun the host's input buffer; keep-alives are ignored.
class UsbReceiver final : public SimHidDeviceModel {
 public:
  static constexpr uint16_t kVendorId = 0x2246;
  static constexpr uint16_t kProductId = 0x0001;
  static constexpr VirtualTime kReportIntervalMs = 1;

  UsbReceiver(Kernel& kernel, receiver::BoardConfig config = {}, uint16_t vendorId = kVendorId,
              uint16_t productId = kProductId);

  receiver::ReceiverBoard& Board() { return board_; }
  // The script's times count from the moment the receiver is plugged in.
  void SetScript(receiver::PenTimeline script);
  // A hung receiver: it sends nothing and takes no command until it wakes;
  // then it goes on as it was (streaming or waiting for commands).
  void SetSilent(bool silent) { silent_ = silent; }
  size_t KeepAlives() const { return keepAlives_; }
  size_t OutputReports() const { return outputReports_; }

  platform::HidAttributes Attributes() const override { return attributes_; }
  void Connected(HidDeviceLink link) override;
  void Disconnected() override;
  void OutputReport(const platform::HidReport& report) override;

 private:
  void Queue(std::vector<receiver::Emission> output);
  void SendNext();

  Kernel& kernel_;
  receiver::ReceiverBoard board_;
  KernelBoardRunner runner_;
  platform::HidAttributes attributes_;
  std::optional<receiver::PenTimeline> script_;
  std::optional<HidDeviceLink> link_;
  std::deque<platform::HidReport> outgoing_;
  std::optional<Kernel::ActionId> sender_;
  std::optional<VirtualTime> lastSentAt_;
  size_t keepAlives_ = 0;
  size_t outputReports_ = 0;
  bool silent_ = false;
};

class SimHidBus final : public platform::HidBus {
 public:
  using DeviceId = uint32_t;
  static constexpr size_t kInputBufferReports = 32;

  explicit SimHidBus(Kernel& kernel);
  ~SimHidBus() override;

  DeviceId Plug(std::shared_ptr<SimHidDeviceModel> device);
  // Removes the device: it leaves the enumeration, open handles fail.
  void Unplug(DeviceId id);
  // Told of every removal (any device), after it happened: a machine turns
  // this into WM_DEVICECHANGE for the windows registered for device notices.
  void SetUnplugListener(std::function<void(DeviceId)> listener);
  bool IsPlugged(DeviceId id) const;

  std::vector<platform::HidDeviceEntry> Enumerate() override;
  std::unique_ptr<platform::HidDevice> Open(const std::string& path) override;

 private:
  struct HandleState;
  struct Slot;
  class Handle;

  void SendInput(const std::shared_ptr<Slot>& slot, const platform::HidReport& report);

  Kernel& kernel_;
  mutable std::mutex mutex_;
  DeviceId nextId_ = 1;
  std::vector<std::shared_ptr<Slot>> slots_;
  std::function<void(DeviceId)> unplugListener_;
};

}  // namespace wb::sim
