#pragma once
// The machine's HID bus under the simulation (HidBusModel, its reads
// blocking in virtual time) and the devices a test plugs into it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/hid_bus.h"
#include "sim/kernel/kernel.h"
#include "sim/receiver/hid_bus_model.h"
#include "sim/receiver/kernel_receiver_board.h"
#include "sim/receiver/kernel_waits.h"
#include "sim/receiver/receiver_board.h"

namespace wb::sim {

// Any other HID device (a keyboard, a mouse): present, silent.
class OtherHidDevice final : public HidDeviceModel {
 public:
  OtherHidDevice(uint16_t vendorId, uint16_t productId) : attributes_{vendorId, productId, 0x0100} {}
  platform::HidAttributes Attributes() const override { return attributes_; }

 private:
  platform::HidAttributes attributes_;
};

// The receiver on USB: the board behind the USB framing. Input reports leave
// at most one per millisecond (the interrupt endpoint's interval), so a long
// reply does not overrun the host's input buffer; keep-alives are ignored.
class UsbReceiver final : public HidDeviceModel {
 public:
  static constexpr uint16_t kVendorId = 0x2246;
  static constexpr uint16_t kProductId = 0x0001;
  static constexpr VirtualTime kReportIntervalMs = 1;

  UsbReceiver(Kernel& kernel, receiver::BoardConfig config = {}, uint16_t vendorId = kVendorId,
              uint16_t productId = kProductId);

  receiver::ReceiverBoard& Board() { return board_.Board(); }
  // The script's times count from the moment the receiver is plugged in.
  void SetScript(receiver::PenTimeline script) { board_.SetScript(std::move(script)); }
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
  KernelReceiverBoard board_;
  platform::HidAttributes attributes_;
  std::optional<HidDeviceLink> link_;
  std::deque<platform::HidReport> outgoing_;
  std::optional<Kernel::ActionId> sender_;
  std::optional<VirtualTime> lastSentAt_;
  size_t keepAlives_ = 0;
  size_t outputReports_ = 0;
  bool silent_ = false;
};

class SimHidBus final : public platform::HidBus, public HidBusModel<KernelWaits> {
 public:
  explicit SimHidBus(Kernel& kernel) : HidBusModel(KernelWaits{kernel}) {}

  std::vector<platform::HidDeviceEntry> Enumerate() override { return Entries(); }
  std::unique_ptr<platform::HidDevice> Open(const std::string& path) override { return OpenFor(path, waits()); }
};

}  // namespace wb::sim
