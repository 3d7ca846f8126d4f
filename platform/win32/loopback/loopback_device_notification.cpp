// The loopback build's device notices: a watcher thread holds a WATCH
// connection to the receiver server and turns every ARRIVAL and REMOVAL
// into WM_DEVICECHANGE for the registered window, with the device-interface
// record of the HID class that Windows sends.
#include <atomic>
#include <thread>
#include <variant>

#include "platform/loopback/wire_stream.h"
#include "platform/win32/loopback/loopback_socket.h"
#include "platform/win32/win32_device_notification.h"
#include "platform/win32/win32_hid_api.h"
#include "platform/win32/win32_record_sizes.h"

namespace wb::platform::win32 {
namespace {

namespace wire = platform::loopback;

constexpr uint32_t kReconnectMs = 1000;
// The notice stream waits for its next line as long as it takes: the end of
// the registration shuts the connection down, which ends the wait, so the
// watcher wakes only for a notice.
constexpr uint32_t kLineWaitMs = INFINITE;
// A window busy for longer than this misses the notice rather than stalling
// the watcher (and with it the end of the registration).
constexpr UINT kDeliveryWaitMs = 5000;

class LoopbackRegistration final : public DeviceRegistration {
 public:
  explicit LoopbackRegistration(HWND window) : window_(window), watcher_([this] { Watch(); }) {}
  ~LoopbackRegistration() override {
    stopping_.store(true);
    {
      std::lock_guard lock(socketMutex_);
      if (socket_) socket_->Shutdown();
    }
    watcher_.join();
  }

 private:
  void Watch() {
    while (!stopping_.load()) {
      auto socket = std::make_unique<wire::WireStream>(std::make_unique<loopback::LoopbackSocket>());
      if (!socket->Connected() || !socket->Send(wire::FormatRequest(wire::WatchRequest{}))) {
        ::Sleep(kReconnectMs);  // the server may not be up yet
        continue;
      }
      {
        std::lock_guard lock(socketMutex_);
        socket_ = std::move(socket);
      }
      while (!stopping_.load() && !socket_->Closed()) {
        if (const std::optional<std::string> line = socket_->ReadLine(kLineWaitMs)) Deliver(*line);
      }
      std::lock_guard lock(socketMutex_);
      socket_.reset();
    }
  }

  void Deliver(const std::string& line) {
    const std::optional<wire::Reply> reply = wire::ParseReply(line);
    if (!reply) return;
    WPARAM event = 0;
    if (std::holds_alternative<wire::DeviceArrival>(*reply)) event = DBT_DEVICEARRIVAL;
    if (std::holds_alternative<wire::DeviceRemoval>(*reply)) event = DBT_DEVICEREMOVECOMPLETE;
    if (event == 0) return;
    DEV_BROADCAST_DEVICEINTERFACE_A record{};
    record.dbcc_size = sizeof(record);
    record.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    ::HidD_GetHidGuid(&record.dbcc_classguid);
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(window_, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record), SMTO_NORMAL,
                          kDeliveryWaitMs, &result);
  }

  HWND window_;
  std::atomic<bool> stopping_{false};
  std::mutex socketMutex_;
  std::unique_ptr<wire::WireStream> socket_;
  std::thread watcher_;  // last: it starts once everything above is ready
};

}  // namespace

DeviceNotification RegisterHidInterfaceNotification(HWND window) {
  return std::make_unique<LoopbackRegistration>(window);
}

}  // namespace wb::platform::win32
