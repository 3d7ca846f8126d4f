#pragma once
// The receiver model on the real clock: a HID bus and serial ports that the
// real-time machine's processes open, with receivers on them run by their
// own threads. The test plugs and unplugs at any moment, from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/realtime/realtime_devices.h"
#include "sim/receiver/realtime_board_runner.h"
#include "sim/receiver/receiver_board.h"

namespace wb::sim {

using platform::realtime::RealtimeProcess;

// A receiver board behind its link: the runner that drives it and the way
// its output leaves (set by the bus or port it is put on).
class RealtimeReceiver {
 public:
  using Send = std::function<void(const std::vector<uint8_t>&)>;
  using Removed = std::function<void()>;

  // `usb`: 9-byte input reports at most one per millisecond and the
  // 640-byte outline frame; otherwise the serial line's bytes and the
  // 646-byte frame.
  RealtimeReceiver(receiver::BoardConfig config, bool usb);

  // The script's times count from the moment it is set.
  void SetScript(receiver::PenTimeline script);
  // Runs `inspect` on the board while it stands still.
  void WithBoard(const std::function<void(const receiver::ReceiverBoard&)>& inspect);
  // Reports (USB) or line pieces (serial) sent so far.
  uint64_t ChunksSent() const { return runner_.ChunksSent(); }

  void Connect(Send send, Removed removed);
  void Disconnect();
  void HostBytes(std::span<const uint8_t> bytes) { runner_.Input(bytes); }

 private:
  receiver::ReceiverBoard board_;
  Send send_;
  Removed removed_;
  RealtimeBoardRunner runner_;
};

class RealtimeHidBus final : public platform::realtime::RealtimeHidDevices {
 public:
  using DeviceId = uint32_t;
  static constexpr size_t kInputBufferReports = 32;
  static constexpr uint16_t kVendorId = 0x2246;
  static constexpr uint16_t kProductId = 0x0001;

  ~RealtimeHidBus() override;

  DeviceId Plug(std::shared_ptr<RealtimeReceiver> receiver);
  // Removes the device: it leaves the enumeration, open handles fail, and
  // the listener hears of it (a machine turns that into WM_DEVICECHANGE).
  void Unplug(DeviceId id);
  void SetUnplugListener(std::function<void(DeviceId)> listener);

  std::vector<platform::HidDeviceEntry> Enumerate() override;
  std::unique_ptr<platform::HidDevice> Open(const std::string& path, RealtimeProcess& opener) override;

 private:
  struct HandleState;
  struct Slot;
  class Handle;
  void SendInput(Slot& slot, const std::vector<uint8_t>& report);

  std::mutex mutex_;
  DeviceId nextId_ = 1;
  std::vector<std::shared_ptr<Slot>> slots_;
  std::function<void(DeviceId)> unplugListener_;
};

class RealtimeSerialPorts final : public platform::realtime::RealtimeSerialDevices {
 public:
  ~RealtimeSerialPorts() override;

  // A receiver behind COM`port`; the port stays when it is detached.
  void Attach(int port, std::shared_ptr<RealtimeReceiver> receiver);
  // The cable pulled: reads on an open port time out from now on.
  void Detach(int port);
  bool IsOpen(int port);

  std::unique_ptr<platform::SerialPort> Open(const std::string& name, RealtimeProcess& opener) override;

 private:
  struct PortState;
  class OpenPort;
  void DeviceBytes(PortState& port, const std::vector<uint8_t>& bytes);

  std::mutex mutex_;
  std::map<int, std::shared_ptr<PortState>> ports_;
};

}  // namespace wb::sim
