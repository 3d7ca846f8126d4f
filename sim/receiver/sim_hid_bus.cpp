#include "sim/receiver/sim_hid_bus.h"

#include <algorithm>

#include "sim/receiver/usb_framing.h"

namespace wb::sim {

// --- the receiver on USB --------------------------------------------------------

UsbReceiver::UsbReceiver(Kernel& kernel, receiver::BoardConfig config, uint16_t vendorId, uint16_t productId)
    : kernel_(kernel),
      board_(
          kernel, std::move(config), link::kOutlineFrameBytes,
          [this](std::vector<receiver::Emission> output) { Queue(std::move(output)); },
          [this] {
            // Unplugging resets link_, so call a copy of the function.
            if (link_) std::function<void()>(link_->unplug)();
          }),
      attributes_{vendorId, productId, 0x0100} {}

void UsbReceiver::Connected(HidDeviceLink link) {
  link_ = std::move(link);
  board_.Connect();
}

void UsbReceiver::Disconnected() {
  board_.Disconnect();
  if (sender_) kernel_.Cancel(*sender_);
  sender_.reset();
  outgoing_.clear();
  link_.reset();
}

void UsbReceiver::OutputReport(const platform::HidReport& report) {
  ++outputReports_;
  if (silent_) return;
  const std::vector<uint8_t> bytes = receiver::usb::CommandBytes(report);
  if (bytes.empty()) {
    ++keepAlives_;
    return;
  }
  board_.Input(bytes);
}

void UsbReceiver::Queue(std::vector<receiver::Emission> output) {
  if (silent_) return;
  for (const receiver::Emission& emission : output) {
    for (const auto& report : receiver::usb::InputReports(emission)) outgoing_.push_back(report);
  }
  if (sender_ || outgoing_.empty()) return;
  const VirtualTime now = kernel_.Now();
  const VirtualTime at = lastSentAt_ ? std::max(now, *lastSentAt_ + kReportIntervalMs) : now;
  sender_ = kernel_.Schedule(at, [this] {
    sender_.reset();
    SendNext();
  });
}

void UsbReceiver::SendNext() {
  if (outgoing_.empty() || !link_) return;
  const platform::HidReport report = outgoing_.front();
  outgoing_.pop_front();
  lastSentAt_ = kernel_.Now();
  link_->sendInput(report);
  if (!outgoing_.empty() && link_) {
    sender_ = kernel_.Schedule(kernel_.Now() + kReportIntervalMs, [this] {
      sender_.reset();
      SendNext();
    });
  }
}

}  // namespace wb::sim
