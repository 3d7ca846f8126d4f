#include "platform/loopback/loopback_devices.h"

#include <mutex>
#include <variant>

#include "platform/loopback/wire_stream.h"

namespace wb::platform::loopback {
namespace {

// How long a listing or an open may take before the server counts as absent.
constexpr uint32_t kAnswerWaitMs = 2000;

// One LIST on a fresh control connection: every reply line up to END;
// nullopt when no server answers.
std::optional<std::vector<Reply>> ListDevices(const SocketFactory& connect) {
  WireStream control(connect());
  if (!control.Connected() || !control.Send(FormatRequest(ListRequest{}))) return std::nullopt;
  std::vector<Reply> replies;
  while (const std::optional<std::string> line = control.ReadLine(kAnswerWaitMs)) {
    const std::optional<Reply> reply = ParseReply(*line);
    if (!reply) continue;  // a line of no known form is passed over
    if (std::holds_alternative<EndOfList>(*reply)) break;
    replies.push_back(*reply);
  }
  return replies;
}

class LoopbackHidDevice final : public HidDevice {
 public:
  LoopbackHidDevice(std::unique_ptr<WireStream> stream, HidAttributes attributes)
      : stream_(std::move(stream)), attributes_(attributes) {}

  HidAttributes Attributes() override { return attributes_; }
  HidCapabilities Capabilities() override {
    return {0x0001, 0xFF00, static_cast<uint16_t>(kHidReportSize), static_cast<uint16_t>(kHidReportSize), 0};
  }
  bool WriteReport(const HidReport& report) override {
    std::lock_guard lock(sendMutex_);
    return stream_->Send(std::string_view(reinterpret_cast<const char*>(report.data()), report.size()));
  }
  // The server closes the connection when the device is unplugged: the
  // read then fails as it does when a real device goes away.
  HidReadResult ReadReport(HidReport& report, uint32_t timeoutMs) override {
    switch (stream_->ReadReport(report, timeoutMs)) {
      case ReportRead::kReport: return HidReadResult::kReport;
      case ReportRead::kTimedOut: return HidReadResult::kTimedOut;
      case ReportRead::kClosed: break;
    }
    return HidReadResult::kFailed;
  }

 private:
  std::unique_ptr<WireStream> stream_;
  HidAttributes attributes_;
  std::mutex sendMutex_;  // output reports come from one thread only, but keep them whole
};

class LoopbackHidBus final : public HidBus {
 public:
  explicit LoopbackHidBus(SocketFactory connect) : connect_(std::move(connect)) {}

  std::vector<HidDeviceEntry> Enumerate() override {
    std::vector<HidDeviceEntry> entries;
    for (const Reply& reply : ListDevices(connect_).value_or(std::vector<Reply>{})) {
      if (const auto* hid = std::get_if<HidDeviceLine>(&reply)) {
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
    auto stream = std::make_unique<WireStream>(connect_());
    if (!stream->Connected() || !stream->Send(FormatRequest(OpenRequest{path}))) return nullptr;
    const std::optional<std::string> answer = stream->ReadLine(kAnswerWaitMs);
    const std::optional<Reply> reply = answer ? ParseReply(*answer) : std::nullopt;
    if (!reply || !std::holds_alternative<OpenAccepted>(*reply)) return nullptr;
    return std::make_unique<LoopbackHidDevice>(std::move(stream), attributes);
  }

 private:
  SocketFactory connect_;
};

class LoopbackUsbDevices final : public UsbDevices {
 public:
  explicit LoopbackUsbDevices(SocketFactory connect) : connect_(std::move(connect)) {}

  // No server: no device set at all, as when the system gives none.
  std::optional<std::vector<std::string>> PresentInstanceIds() override {
    const std::optional<std::vector<Reply>> replies = ListDevices(connect_);
    if (!replies) return std::nullopt;
    std::vector<std::string> ids;
    for (const Reply& reply : *replies) {
      if (const auto* usb = std::get_if<UsbDeviceLine>(&reply)) ids.push_back(usb->instanceId);
    }
    return ids;
  }

 private:
  SocketFactory connect_;
};

}  // namespace

std::unique_ptr<HidBus> MakeHidBus(SocketFactory connect) {
  return std::make_unique<LoopbackHidBus>(std::move(connect));
}
std::unique_ptr<UsbDevices> MakeUsbDevices(SocketFactory connect) {
  return std::make_unique<LoopbackUsbDevices>(std::move(connect));
}

}  // namespace wb::platform::loopback
