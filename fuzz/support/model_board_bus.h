#pragma once
// The receiver model on a HID bus of one device, for targets that start the
// real USB driver: output reports go to the board at the clock's time, and
// what the board sends back collects as input reports for the target to
// hand to the driver's report entry, as its reader thread would.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/quiet_ports.h"
#include "link/usb_link.h"
#include "platform/ports/hid_bus.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/usb_framing.h"

namespace wb::fuzz {

class ModelBoardBus : public platform::HidBus {
 public:
  ModelBoardBus(const QuietClock& clock, receiver::BoardConfig config) : clock_(clock), board_(std::move(config)) {}

  std::vector<platform::HidDeviceEntry> Enumerate() override { return {{"board", Attributes()}}; }
  std::unique_ptr<platform::HidDevice> Open(const std::string&) override { return std::make_unique<Device>(*this); }

  // The board stops hearing the driver (its bytes then come from elsewhere).
  void Disconnect() { connected_ = false; }

  // What the board has sent up to now, as input reports.
  std::deque<platform::HidReport> TakeReports() {
    board_.Advance(clock_.now);
    std::deque<platform::HidReport> reports;
    for (const receiver::Emission& emission : board_.TakeOutput()) {
      for (const receiver::usb::Report& report : receiver::usb::InputReports(emission)) reports.push_back(report);
    }
    return reports;
  }

 private:
  static platform::HidAttributes Attributes() {
    const link::UsbDeviceId id = link::kBuiltInBoardIds[0];
    return {id.vendorId, id.productId, 0x0100};
  }

  class Device : public platform::HidDevice {
   public:
    explicit Device(ModelBoardBus& bus) : bus_(bus) {}
    platform::HidAttributes Attributes() override { return ModelBoardBus::Attributes(); }
    platform::HidCapabilities Capabilities() override {
      return {0x0001, 0xFF00, platform::kHidReportSize, platform::kHidReportSize, 0};
    }
    bool WriteReport(const platform::HidReport& report) override {
      if (bus_.connected_) bus_.board_.Receive(bus_.clock_.now, receiver::usb::CommandBytes(report));
      return true;
    }
    // The target plays the reader thread; the device itself is never read.
    platform::HidReadResult ReadReport(platform::HidReport&, uint32_t) override {
      return platform::HidReadResult::kTimedOut;
    }

   private:
    ModelBoardBus& bus_;
  };

  const QuietClock& clock_;
  receiver::ReceiverBoard board_;
  bool connected_ = true;
};

}  // namespace wb::fuzz
