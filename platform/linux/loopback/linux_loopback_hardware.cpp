// The Linux loopback build's hardware: the HID bus, the USB device list and
// the device notices of a receiver server on 127.0.0.1. Test builds only.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/linux/linux_hardware.h"
#include "platform/linux/linux_ui_loop.h"
#include "platform/linux/loopback/linux_loopback_socket.h"

namespace wb::platform::linuxos {
namespace {

using loopback::LoopbackSocket;
namespace wire = platform::loopback;

constexpr uint32_t kAnswerWaitMs = 2000;
constexpr uint32_t kLineWaitMs = 1000;
constexpr auto kReconnect = std::chrono::seconds(1);

std::optional<std::vector<wire::Reply>> ListDevices() {
  LoopbackSocket control;
  if (!control.Connected() || !control.Send(wire::FormatRequest(wire::ListRequest{}))) return std::nullopt;
  std::vector<wire::Reply> replies;
  while (const std::optional<std::string> line = control.ReadLine(kAnswerWaitMs)) {
    const std::optional<wire::Reply> reply = wire::ParseReply(*line);
    if (!reply) continue;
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
  HidReadResult ReadReport(HidReport& report, uint32_t timeoutMs) override {
    const std::optional<std::vector<uint8_t>> bytes = socket_->ReadExactly(kHidReportSize, timeoutMs);
    if (!bytes) return socket_->Closed() ? HidReadResult::kFailed : HidReadResult::kTimedOut;
    std::copy(bytes->begin(), bytes->end(), report.begin());
    return HidReadResult::kReport;
  }

 private:
  std::unique_ptr<LoopbackSocket> socket_;
  HidAttributes attributes_;
  std::mutex sendMutex_;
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

// A watcher thread holds a WATCH connection (reconnecting every second while
// no server answers) and passes ARRIVAL and REMOVAL through a pipe, as HID
// interface notices.
class LoopbackNotices final : public DeviceNoticeSource {
 public:
  LoopbackNotices() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
    watcher_ = std::thread([this] { Watch(); });
  }
  ~LoopbackNotices() override {
    stopping_.store(true);
    {
      std::lock_guard lock(socketMutex_);
      if (socket_) socket_->Shutdown();
    }
    watcher_.join();
    if (pipe_[0] >= 0) ::close(pipe_[0]);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
  }
  int Fd() const override { return pipe_[0]; }
  std::vector<DeviceNotice> Take() override {
    std::vector<DeviceNotice> notices;
    char codes[64];
    ssize_t got;
    while ((got = ::read(pipe_[0], codes, sizeof codes)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        notices.push_back({codes[i] == 'A' ? kDeviceArrival : kDeviceRemoveComplete, kDeviceTypeInterface});
      }
    }
    return notices;
  }

 private:
  void Watch() {
    while (!stopping_.load()) {
      auto socket = std::make_unique<LoopbackSocket>();
      if (!socket->Connected() || !socket->Send(wire::FormatRequest(wire::WatchRequest{}))) {
        std::this_thread::sleep_for(kReconnect);
        continue;
      }
      LoopbackSocket* watching = socket.get();
      {
        std::lock_guard lock(socketMutex_);
        socket_ = std::move(socket);
      }
      while (!stopping_.load() && !watching->Closed()) {
        const std::optional<std::string> line = watching->ReadLine(kLineWaitMs);
        const std::optional<wire::Reply> reply = line ? wire::ParseReply(*line) : std::nullopt;
        if (!reply) continue;
        const char code = std::holds_alternative<wire::DeviceArrival>(*reply)   ? 'A'
                          : std::holds_alternative<wire::DeviceRemoval>(*reply) ? 'R'
                                                                                : 0;
        if (code != 0 && ::write(pipe_[1], &code, 1) < 0) continue;
      }
      std::lock_guard lock(socketMutex_);
      socket_.reset();
    }
  }

  int pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex socketMutex_;
  std::unique_ptr<LoopbackSocket> socket_;
  std::thread watcher_;  // last: it starts once everything above is ready
};

}  // namespace

std::unique_ptr<HidBus> MakeHidBus() { return std::make_unique<LoopbackHidBus>(); }
std::unique_ptr<UsbDevices> MakeUsbDevices() { return std::make_unique<LoopbackUsbDevices>(); }
std::unique_ptr<DeviceNoticeSource> MakeDeviceNoticeSource() { return std::make_unique<LoopbackNotices>(); }

}  // namespace wb::platform::linuxos
