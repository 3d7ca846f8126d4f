#pragma once
// The machine's serial ports COM1..COM29 under the simulation. A port can be
// absent (Open fails), present with nothing behind it, or have a device
// attached. Reads honour the COMMTIMEOUTS rules in virtual time.
//
// Line timing: a device's output reaches the port's input buffer whole, at
// the virtual time it is produced (a frame per sample, a reply at once), and
// host writes reach the device at once. At 38400 baud a byte takes 0.26 ms,
// below the kernel's 1 ms resolution, so only the sample rate shapes the
// stream. The input buffer holds 4096 bytes; further bytes are lost, as in a
// UART driver whose reader has stopped reading.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ports/serial_ports.h"
#include "sim/receiver/kernel_board_runner.h"
#include "sim/kernel/kernel.h"
#include "sim/receiver/receiver_board.h"

namespace wb::sim {

// What a port gives an attached device: a way to put bytes on the line, and
// a way to leave it (the cable pulled).
struct SerialDeviceLink {
  std::function<void(std::span<const uint8_t>)> send;
  std::function<void()> detach;
};

class SimSerialDeviceModel {
 public:
  virtual ~SimSerialDeviceModel() = default;
  virtual void Connected(SerialDeviceLink link) { (void)link; }
  virtual void Disconnected() {}
  // Bytes written by the host, at the current virtual time.
  virtual void HostBytes(std::span<const uint8_t> bytes) { (void)bytes; }
};

// The receiver behind a serial port: the board's output as plain bytes; the
// outline frame is the 646-byte serial one (640 bytes and six 'o').
class SerialReceiver final : public SimSerialDeviceModel {
 public:
  SerialReceiver(Kernel& kernel, receiver::BoardConfig config = {});

  receiver::ReceiverBoard& Board() { return board_; }
  // The script's times count from the moment the receiver is attached.
  void SetScript(receiver::PenTimeline script);

  void Connected(SerialDeviceLink link) override;
  void Disconnected() override;
  void HostBytes(std::span<const uint8_t> bytes) override;

 private:
  Kernel& kernel_;
  receiver::ReceiverBoard board_;
  KernelBoardRunner runner_;
  std::optional<receiver::PenTimeline> script_;
  std::optional<SerialDeviceLink> link_;
};

// One write of the host to a port, as the port saw it.
struct HostWrite {
  VirtualTime at = 0;
  std::vector<uint8_t> bytes;
};

// The port-level calls a test can make fail, one per probe step.
enum class SerialCall { kReadState, kApplyLineSettings, kSetTimeouts, kSetupQueues, kSetEventMask, kWrite, kRead };

class SimSerialPorts final : public platform::SerialPorts {
 public:
  explicit SimSerialPorts(Kernel& kernel);
  ~SimSerialPorts() override;

  // A port with this device behind it (the port comes into being if needed).
  void Attach(int port, std::shared_ptr<SimSerialDeviceModel> device);
  // The device goes away; the port stays and is silent (a pulled cable).
  void Detach(int port);
  // A port that opens but has nothing behind it.
  void AddSilentPort(int port);
  // Every `call` on the port fails once it has succeeded `successesFirst` times.
  void FailCall(int port, SerialCall call, int successesFirst = 0);

  // What the host set, for tests.
  std::optional<platform::SerialTimeouts> TimeoutsOf(int port) const;
  bool IsOpen(int port) const;
  // Every successful write to the port, with or without a device behind it.
  std::vector<HostWrite> WritesTo(int port) const;

  // "//./com12" or "\\.\COM12", any case; null for an absent or busy port.
  std::unique_ptr<platform::SerialPort> Open(const std::string& name) override;

 private:
  struct PortState;
  class OpenPort;

  std::shared_ptr<PortState> PortFor(int port);
  void DeviceBytes(const std::shared_ptr<PortState>& port, std::span<const uint8_t> bytes);

  Kernel& kernel_;
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<PortState>> ports_;
  std::vector<std::shared_ptr<SimSerialDeviceModel>> departed_;
};

}  // namespace wb::sim
