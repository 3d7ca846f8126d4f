#pragma once
// A machine's serial ports COM1..COM29 as the model devices see them, on
// either clock. A port can be absent (Open fails), present with nothing
// behind it, or have a device attached. Reads honour the COMMTIMEOUTS rules
// (serial_port_rules.h), blocking the way `Waits` waits (see kernel_waits.h
// and steady_waits.h). The simulated and the real-time ports are these
// ports under their port interface.
//
// A device's output reaches the port's input buffer whole, at the moment it
// is produced, and host writes reach the device at once. The input buffer
// holds 4096 bytes; further bytes are lost, as in a UART driver whose reader
// has stopped reading.
#include <algorithm>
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
#include "sim/receiver/serial_port_rules.h"

namespace wb::sim {

// What a port gives an attached device: a way to put bytes on the line, and
// a way to leave it (the cable pulled).
struct SerialDeviceLink {
  std::function<void(std::span<const uint8_t>)> send;
  std::function<void()> detach;
};

class SerialDeviceModel {
 public:
  virtual ~SerialDeviceModel() = default;
  virtual void Connected(SerialDeviceLink link) { (void)link; }
  virtual void Disconnected() {}
  // Bytes written by the host, at the port's current time.
  virtual void HostBytes(std::span<const uint8_t> bytes) { (void)bytes; }
};

// The port-level calls a test can make fail, one per probe step.
enum class SerialCall { kReadState, kApplyLineSettings, kSetTimeouts, kSetupQueues, kSetEventMask, kWrite, kRead };

template <typename Waits>
class SerialPortsModel {
 public:
  using Instant = typename Waits::Instant;
  // One write of the host to a port, as the port saw it.
  struct HostWrite {
    Instant at{};
    std::vector<uint8_t> bytes;
  };

  explicit SerialPortsModel(Waits waits) : waits_(std::move(waits)) {}
  // Every device still attached is disconnected.
  ~SerialPortsModel();
  SerialPortsModel(const SerialPortsModel&) = delete;
  SerialPortsModel& operator=(const SerialPortsModel&) = delete;

  // A port with this device behind it (the port comes into being if needed).
  void Attach(int port, std::shared_ptr<SerialDeviceModel> device);
  // The device goes away; the port stays and is silent (a pulled cable):
  // reads on it time out from now on.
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

 protected:
  const Waits& waits() const { return waits_; }
  // "//./com12" or "\\.\COM12", any case, its reads waiting through
  // `reader`; null for an absent or busy port.
  std::unique_ptr<platform::SerialPort> OpenFor(const std::string& name, typename Waits::Reader reader);

 private:
  struct PortState {
    explicit PortState(const Waits& waits) : arrived(waits) {}
    std::shared_ptr<SerialDeviceModel> device;
    bool open = false;
    std::deque<uint8_t> input;
    Instant lastArrival{};
    typename Waits::Signal arrived;
    platform::SerialTimeouts timeouts;
    std::map<SerialCall, int> failing;  // call -> successes left before it fails
    std::vector<HostWrite> writes;
  };
  class OpenPort;

  std::shared_ptr<PortState> PortFor(int port);
  void DeviceBytes(const std::shared_ptr<PortState>& port, std::span<const uint8_t> bytes);
  void DeviceLeft(const std::shared_ptr<PortState>& port, const SerialDeviceModel* leaving);

  Waits waits_;
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<PortState>> ports_;
  // Devices that detached themselves: each is still running its own callback.
  std::vector<std::shared_ptr<SerialDeviceModel>> departed_;
};

template <typename Waits>
class SerialPortsModel<Waits>::OpenPort final : public platform::SerialPort {
 public:
  OpenPort(SerialPortsModel& ports, typename Waits::Reader reader, std::shared_ptr<PortState> state)
      : ports_(ports), reader_(std::move(reader)), state_(std::move(state)) {}
  ~OpenPort() override {
    std::lock_guard lock(ports_.mutex_);
    state_->open = false;
    state_->input.clear();
  }

  bool ReadState() override { return Succeeds(SerialCall::kReadState); }
  bool ApplyLineSettings(const platform::SerialLineSettings&) override {
    return Succeeds(SerialCall::kApplyLineSettings);
  }
  bool SetTimeouts(const platform::SerialTimeouts& timeouts) override {
    std::lock_guard lock(ports_.mutex_);
    if (!SucceedsLocked(SerialCall::kSetTimeouts)) return false;
    state_->timeouts = timeouts;
    return true;
  }
  bool SetupQueues(uint32_t, uint32_t) override { return Succeeds(SerialCall::kSetupQueues); }
  bool SetEventMask(uint32_t) override { return Succeeds(SerialCall::kSetEventMask); }

  int Write(const uint8_t* bytes, size_t count) override {
    std::shared_ptr<SerialDeviceModel> device;
    {
      std::lock_guard lock(ports_.mutex_);
      if (!SucceedsLocked(SerialCall::kWrite)) return -1;
      device = state_->device;
      state_->writes.push_back({ports_.waits_.Now(), std::vector<uint8_t>(bytes, bytes + count)});
    }
    if (device && count > 0) device->HostBytes({bytes, count});
    return static_cast<int>(count);
  }

  int Read(uint8_t* buffer, size_t capacity) override;

 private:
  bool Succeeds(SerialCall call) {
    std::lock_guard lock(ports_.mutex_);
    return SucceedsLocked(call);
  }
  bool SucceedsLocked(SerialCall call) {
    const auto found = state_->failing.find(call);
    if (found == state_->failing.end()) return true;
    if (found->second == 0) return false;
    --found->second;
    return true;
  }
  // Under the ports' lock.
  size_t Take(uint8_t* buffer, size_t capacity) {
    const size_t n = std::min(capacity, state_->input.size());
    std::copy_n(state_->input.begin(), n, buffer);
    state_->input.erase(state_->input.begin(), state_->input.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  SerialPortsModel& ports_;
  typename Waits::Reader reader_;
  std::shared_ptr<PortState> state_;
};

// ReadFile under the port's COMMTIMEOUTS.
template <typename Waits>
int SerialPortsModel<Waits>::OpenPort::Read(uint8_t* buffer, size_t capacity) {
  std::unique_lock lock(ports_.mutex_);
  if (!SucceedsLocked(SerialCall::kRead)) return -1;
  if (capacity == 0) return 0;
  const SerialReadRule rule = SerialReadRuleFor(state_->timeouts, capacity);
  const Instant start = ports_.waits_.Now();
  std::optional<Instant> totalDeadline;
  if (rule.totalMs) totalDeadline = Waits::Later(start, *rule.totalMs);
  const auto anyInput = [this] { return !state_->input.empty(); };

  switch (rule.kind) {
    case SerialReadRule::Kind::kBufferedAtOnce: return static_cast<int>(Take(buffer, capacity));
    case SerialReadRule::Kind::kFirstByteWithin:
      reader_.Wait(lock, state_->arrived, totalDeadline, anyInput);
      return static_cast<int>(Take(buffer, capacity));
    case SerialReadRule::Kind::kUntilFull: break;
  }
  size_t got = 0;
  for (;;) {
    got += Take(buffer + got, capacity - got);
    if (got == capacity) return static_cast<int>(got);
    std::optional<Instant> deadline = totalDeadline;
    if (got > 0 && rule.intervalMs) {
      const Instant intervalDeadline = Waits::Later(std::max(state_->lastArrival, start), *rule.intervalMs);
      deadline = deadline ? std::min(*deadline, intervalDeadline) : intervalDeadline;
    }
    if (!reader_.Wait(lock, state_->arrived, deadline, anyInput)) {
      got += Take(buffer + got, capacity - got);
      return static_cast<int>(got);
    }
  }
}

template <typename Waits>
SerialPortsModel<Waits>::~SerialPortsModel() {
  std::vector<int> numbers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [number, port] : ports_) numbers.push_back(number);
  }
  for (const int number : numbers) Detach(number);
}

template <typename Waits>
std::shared_ptr<typename SerialPortsModel<Waits>::PortState> SerialPortsModel<Waits>::PortFor(int port) {
  std::lock_guard lock(mutex_);
  auto& state = ports_[port];
  if (!state) state = std::make_shared<PortState>(waits_);
  return state;
}

template <typename Waits>
void SerialPortsModel<Waits>::Attach(int port, std::shared_ptr<SerialDeviceModel> device) {
  Detach(port);
  const std::shared_ptr<PortState> state = PortFor(port);
  {
    std::lock_guard lock(mutex_);
    state->device = device;
  }
  std::weak_ptr<PortState> weak = state;
  const SerialDeviceModel* attached = device.get();
  device->Connected({[this, weak](std::span<const uint8_t> bytes) {
                       if (auto s = weak.lock()) DeviceBytes(s, bytes);
                     },
                     [this, weak, attached] {
                       if (auto s = weak.lock()) DeviceLeft(s, attached);
                     }});
}

// A device pulls its own cable, from inside one of its callbacks.
template <typename Waits>
void SerialPortsModel<Waits>::DeviceLeft(const std::shared_ptr<PortState>& port, const SerialDeviceModel* leaving) {
  std::shared_ptr<SerialDeviceModel> device;
  {
    std::lock_guard lock(mutex_);
    if (port->device.get() != leaving) return;
    device = std::move(port->device);
  }
  device->Disconnected();
  std::lock_guard lock(mutex_);
  departed_.push_back(std::move(device));
}

template <typename Waits>
void SerialPortsModel<Waits>::Detach(int port) {
  std::shared_ptr<SerialDeviceModel> device;
  {
    std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found == ports_.end()) return;
    device = std::move(found->second->device);
    found->second->device.reset();
  }
  if (device) device->Disconnected();
}

template <typename Waits>
void SerialPortsModel<Waits>::AddSilentPort(int port) {
  PortFor(port);
}

template <typename Waits>
void SerialPortsModel<Waits>::FailCall(int port, SerialCall call, int successesFirst) {
  const std::shared_ptr<PortState> state = PortFor(port);
  std::lock_guard lock(mutex_);
  state->failing[call] = std::max(successesFirst, 0);
}

template <typename Waits>
std::optional<platform::SerialTimeouts> SerialPortsModel<Waits>::TimeoutsOf(int port) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  if (found == ports_.end() || !found->second->open) return std::nullopt;
  return found->second->timeouts;
}

template <typename Waits>
bool SerialPortsModel<Waits>::IsOpen(int port) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  return found != ports_.end() && found->second->open;
}

template <typename Waits>
std::vector<typename SerialPortsModel<Waits>::HostWrite> SerialPortsModel<Waits>::WritesTo(int port) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  return found == ports_.end() ? std::vector<HostWrite>{} : found->second->writes;
}

template <typename Waits>
std::unique_ptr<platform::SerialPort> SerialPortsModel<Waits>::OpenFor(const std::string& name,
                                                                       typename Waits::Reader reader) {
  const std::optional<int> number = SerialPortNumber(name);
  if (!number) return nullptr;
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(*number);
  // No sharing: a port that is open already does not open again.
  if (found == ports_.end() || found->second->open) return nullptr;
  PortState& state = *found->second;
  state.open = true;
  state.input.clear();
  state.timeouts = {};
  return std::make_unique<OpenPort>(*this, std::move(reader), found->second);
}

// Bytes from the device: kept while the port is open (up to the buffer size),
// lost while nobody has it open. The reader is woken once the ports are free
// again (see HidBusModel::SendInput).
template <typename Waits>
void SerialPortsModel<Waits>::DeviceBytes(const std::shared_ptr<PortState>& port, std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!port->open) return;
    const size_t room = kSerialInputBufferBytes - std::min(kSerialInputBufferBytes, port->input.size());
    const size_t kept = std::min(room, bytes.size());
    port->input.insert(port->input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    port->lastArrival = waits_.Now();
  }
  port->arrived.Notify();
}

}  // namespace wb::sim
