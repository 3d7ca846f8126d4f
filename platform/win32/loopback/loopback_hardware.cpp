// The loopback build's hardware: the HID bus and the USB device list of a
// receiver server on 127.0.0.1 (see platform/loopback/loopback_wire.h).
// Everything else the programs do stays on the real Win32 API.
#include <mutex>
#include <variant>

#include "platform/win32/loopback/loopback_socket.h"
#include "platform/win32/win32_hardware.h"

namespace wb::platform::win32 {
namespace {

using loopback::LoopbackSocket;
namespace wire = platform::loopback;

// How long a listing or an open may take before the server counts as absent.
constexpr uint32_t kAnswerWaitMs = 2000;

// One LIST on a fresh control connection: every reply line up to END;
// nullopt when no server answers.
std::optional<std::vector<wire::Reply>> ListDevices() {
  LoopbackSocket control;
  if (!control.Connected() || !control.Send(wire::FormatRequest(wire::ListRequest{}))) return std::nullopt;
  std::vector<wire::Reply> replies;
  while (const std::optional<std::string> line = control.ReadLine(kAnswerWaitMs)) {
    const std::optional<wire::Reply> reply = wire::ParseReply(*line);
    if (!reply) continue;  // a line of no known form is passed over
    if (std::holds_alternative<wire::EndOfList>(*reply)) break;
    replies.push_back(*reply);
  }
  return replies;
}

class LoopbackHidDevice final : public HidDevice {
 public:
  LoopbackHidDevice(std::unique_ptr<LoopbackSocket> socket, HidAttributes attributes)
      : socket_(std::move(socket)), attributes_(attributes) {}

  HidAttributes Attributes() override { return attributes_; }
  HidCapabilities Capabilities() override {
    return {0x0001, 0xFF00, static_cast<uint16_t>(kHidReportSize), static_cast<uint16_t>(kHidReportSize), 0};
  }
  bool WriteReport(const HidReport& report) override {
    std::lock_guard lock(sendMutex_);
    return socket_->Send(std::string_view(reinterpret_cast<const char*>(report.data()), report.size()));
  }
  // The server closes the connection when the device is unplugged: the
  // read then fails as it does when a real device goes away.
  HidReadResult ReadReport(HidReport& report, uint32_t timeoutMs) override {
    const std::optional<std::vector<uint8_t>> bytes = socket_->ReadExactly(kHidReportSize, timeoutMs);
    if (!bytes) return socket_->Closed() ? HidReadResult::kFailed : HidReadResult::kTimedOut;
    std::copy(bytes->begin(), bytes->end(), report.begin());
    return HidReadResult::kReport;
  }

 private:
  std::unique_ptr<LoopbackSocket> socket_;
  HidAttributes attributes_;
  std::mutex sendMutex_;  // output reports come from the UI thread only, but keep them whole
};

class LoopbackHidBus final : public HidBus {
 public:
  std::vector<HidDeviceEntry> Enumerate() override {
    std::vector<HidDeviceEntry> entries;
    for (const wire::Reply& reply : ListDevices().value_or(std::vector<wire::Reply>{})) {
      if (const auto* hid = std::get_if<wire::HidDeviceLine>(&reply)) {
        entries.push_back({hid->path, {hid->vendorId, hid->productId, hid->version}});
      }
    }
    return entries;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    HidAttributes attributes;
    bool listed = false;
    for (const HidDeviceEntry& entry : Enumerate()) {
      if (entry.path == path) attributes = entry.attributes, listed = true;
    }
    if (!listed) return nullptr;
    auto socket = std::make_unique<LoopbackSocket>();
    if (!socket->Connected() || !socket->Send(wire::FormatRequest(wire::OpenRequest{path}))) return nullptr;
    const std::optional<std::string> answer = socket->ReadLine(kAnswerWaitMs);
    const std::optional<wire::Reply> reply = answer ? wire::ParseReply(*answer) : std::nullopt;
    if (!reply || !std::holds_alternative<wire::OpenAccepted>(*reply)) return nullptr;
    return std::make_unique<LoopbackHidDevice>(std::move(socket), attributes);
  }
};

class LoopbackUsbDevices final : public UsbDevices {
 public:
  // No server: no device set at all, as when the system gives none.
  std::optional<std::vector<std::string>> PresentInstanceIds() override {
    const std::optional<std::vector<wire::Reply>> replies = ListDevices();
    if (!replies) return std::nullopt;
    std::vector<std::string> ids;
    for (const wire::Reply& reply : *replies) {
      if (const auto* usb = std::get_if<wire::UsbDeviceLine>(&reply)) ids.push_back(usb->instanceId);
    }
    return ids;
  }
};

}  // namespace

std::unique_ptr<HidBus> MakeHidBus() { return std::make_unique<LoopbackHidBus>(); }
std::unique_ptr<UsbDevices> MakeUsbDevices() { return std::make_unique<LoopbackUsbDevices>(); }

}  // namespace wb::platform::win32
