// The Linux loopback build's hardware: the HID bus, the USB device list and
// the device notices of a receiver server on 127.0.0.1. Test builds only.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/linux/linux_hardware.h"
#include "platform/linux/linux_ui_loop.h"
#include "platform/linux/loopback/linux_loopback_socket.h"
#include "platform/loopback/loopback_devices.h"
#include "platform/loopback/wire_stream.h"

namespace wb::platform::linuxos {
namespace {

namespace wire = platform::loopback;

// The notice stream waits for its next line as long as it takes: the
// destructor shuts the connection down, which ends the wait.
constexpr uint32_t kLineWaitMs = UINT32_MAX;
constexpr auto kReconnect = std::chrono::seconds(1);

std::unique_ptr<wire::Socket> Connect() { return std::make_unique<loopback::LoopbackSocket>(); }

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
      auto socket = std::make_unique<wire::WireStream>(Connect());
      if (!socket->Connected() || !socket->Send(wire::FormatRequest(wire::WatchRequest{}))) {
        std::this_thread::sleep_for(kReconnect);
        continue;
      }
      wire::WireStream* watching = socket.get();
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
  std::unique_ptr<wire::WireStream> socket_;
  std::thread watcher_;  // last: it starts once everything above is ready
};

}  // namespace

std::unique_ptr<HidBus> MakeHidBus() { return wire::MakeHidBus(Connect); }
std::unique_ptr<UsbDevices> MakeUsbDevices() { return wire::MakeUsbDevices(Connect); }
std::unique_ptr<DeviceNoticeSource> MakeDeviceNoticeSource() { return std::make_unique<LoopbackNotices>(); }

}  // namespace wb::platform::linuxos
