#include "sim/receiver/sim_serial_ports.h"

#include <algorithm>

#include "sim/receiver/serial_framing.h"
#include "sim/receiver/serial_port_rules.h"

namespace wb::sim {

// --- the receiver behind a serial port ---------------------------------------------

SerialReceiver::SerialReceiver(Kernel& kernel, receiver::BoardConfig config)
    : kernel_(kernel),
      board_([&config, &kernel] {
        config.outlineFrameBytes = link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
        // All randomness in a simulation flows from the kernel's one seed.
        config.noiseSeed = kernel.Random()();
        return std::move(config);
      }()),
      runner_(
          kernel, board_,
          [this](std::vector<receiver::Emission> output) {
            if (!link_) return;
            std::vector<uint8_t> bytes;
            for (const receiver::Emission& emission : output) {
              const std::vector<uint8_t> line = receiver::serial::LineBytes(emission);
              bytes.insert(bytes.end(), line.begin(), line.end());
            }
            link_->send(bytes);
          },
          [this] {
            // Detaching resets link_, so call a copy of the function.
            if (link_) std::function<void()>(link_->detach)();
          }) {}

void SerialReceiver::SetScript(receiver::PenTimeline script) {
  script_ = std::move(script);
  if (link_) board_.SetScript(*script_, kernel_.Now());
}

void SerialReceiver::Connected(SerialDeviceLink link) {
  link_ = std::move(link);
  if (script_) board_.SetScript(*script_, kernel_.Now());
  runner_.Start();
}

void SerialReceiver::Disconnected() {
  runner_.Stop();
  link_.reset();
}

void SerialReceiver::HostBytes(std::span<const uint8_t> bytes) { runner_.Input(bytes); }

// --- ports ------------------------------------------------------------------------------

struct SimSerialPorts::PortState {
  explicit PortState(Kernel& kernel) : arrived(kernel) {}
  std::shared_ptr<SimSerialDeviceModel> device;
  bool open = false;
  std::deque<uint8_t> input;
  VirtualTime lastArrival = 0;
  WaitQueue arrived;
  platform::SerialTimeouts timeouts;
  std::map<SerialCall, int> failing;  // call -> successes left before it fails
  std::vector<HostWrite> writes;
};

class SimSerialPorts::OpenPort final : public platform::SerialPort {
 public:
  OpenPort(SimSerialPorts& ports, std::shared_ptr<PortState> state) : ports_(ports), state_(std::move(state)) {}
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
    if (!Succeeds(SerialCall::kSetTimeouts)) return false;
    std::lock_guard lock(ports_.mutex_);
    state_->timeouts = timeouts;
    return true;
  }
  bool SetupQueues(uint32_t, uint32_t) override { return Succeeds(SerialCall::kSetupQueues); }
  bool SetEventMask(uint32_t) override { return Succeeds(SerialCall::kSetEventMask); }

  int Write(const uint8_t* bytes, size_t count) override {
    if (!Succeeds(SerialCall::kWrite)) return -1;
    std::shared_ptr<SimSerialDeviceModel> device;
    {
      std::lock_guard lock(ports_.mutex_);
      device = state_->device;
      state_->writes.push_back({ports_.kernel_.Now(), std::vector<uint8_t>(bytes, bytes + count)});
    }
    if (device && count > 0) device->HostBytes({bytes, count});
    return static_cast<int>(count);
  }

  int Read(uint8_t* buffer, size_t capacity) override;

 private:
  bool Succeeds(SerialCall call) const {
    std::lock_guard lock(ports_.mutex_);
    const auto found = state_->failing.find(call);
    if (found == state_->failing.end()) return true;
    if (found->second == 0) return false;
    --found->second;
    return true;
  }
  size_t Take(uint8_t* buffer, size_t capacity) {
    std::lock_guard lock(ports_.mutex_);
    const size_t n = std::min(capacity, state_->input.size());
    std::copy_n(state_->input.begin(), n, buffer);
    state_->input.erase(state_->input.begin(), state_->input.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  SimSerialPorts& ports_;
  std::shared_ptr<PortState> state_;
};

// ReadFile under the port's COMMTIMEOUTS, on the kernel's clock.
int SimSerialPorts::OpenPort::Read(uint8_t* buffer, size_t capacity) {
  if (!Succeeds(SerialCall::kRead)) return -1;
  if (capacity == 0) return 0;
  Kernel& kernel = ports_.kernel_;
  platform::SerialTimeouts timeouts;
  {
    std::lock_guard lock(ports_.mutex_);
    timeouts = state_->timeouts;
  }
  const SerialReadRule rule = SerialReadRuleFor(timeouts, capacity);
  const VirtualTime start = kernel.Now();
  std::optional<VirtualTime> totalDeadline;
  if (rule.totalMs) totalDeadline = start + *rule.totalMs;

  switch (rule.kind) {
    case SerialReadRule::Kind::kBufferedAtOnce: return static_cast<int>(Take(buffer, capacity));
    case SerialReadRule::Kind::kFirstByteWithin:
      for (;;) {
        if (const size_t got = Take(buffer, capacity); got > 0) return static_cast<int>(got);
        if (!kernel.Wait({&state_->arrived}, totalDeadline)) return static_cast<int>(Take(buffer, capacity));
      }
    case SerialReadRule::Kind::kUntilFull: break;
  }
  size_t got = 0;
  for (;;) {
    got += Take(buffer + got, capacity - got);
    if (got == capacity) return static_cast<int>(got);
    std::optional<VirtualTime> deadline = totalDeadline;
    if (got > 0 && rule.intervalMs) {
      VirtualTime lastByte;
      {
        std::lock_guard lock(ports_.mutex_);
        lastByte = std::max(state_->lastArrival, start);
      }
      const VirtualTime intervalDeadline = lastByte + *rule.intervalMs;
      deadline = deadline ? std::min(*deadline, intervalDeadline) : intervalDeadline;
    }
    if (!kernel.Wait({&state_->arrived}, deadline)) {
      got += Take(buffer + got, capacity - got);
      return static_cast<int>(got);
    }
  }
}

SimSerialPorts::SimSerialPorts(Kernel& kernel) : kernel_(kernel) {}

SimSerialPorts::~SimSerialPorts() {
  for (const auto& [number, port] : ports_) {
    if (port->device) port->device->Disconnected();
  }
}

std::shared_ptr<SimSerialPorts::PortState> SimSerialPorts::PortFor(int port) {
  std::lock_guard lock(mutex_);
  auto& state = ports_[port];
  if (!state) state = std::make_shared<PortState>(kernel_);
  return state;
}

void SimSerialPorts::Attach(int port, std::shared_ptr<SimSerialDeviceModel> device) {
  Detach(port);
  const std::shared_ptr<PortState> state = PortFor(port);
  {
    std::lock_guard lock(mutex_);
    state->device = device;
  }
  std::weak_ptr<PortState> weak = state;
  SimSerialDeviceModel* attached = device.get();
  device->Connected({[this, weak](std::span<const uint8_t> bytes) {
                       if (auto s = weak.lock()) DeviceBytes(s, bytes);
                     },
                     [this, weak, attached] {
                       std::shared_ptr<SimSerialDeviceModel> leaving;
                       if (auto s = weak.lock()) {
                         std::lock_guard lock(mutex_);
                         if (s->device.get() == attached) leaving = std::move(s->device);
                       }
                       if (!leaving) return;
                       leaving->Disconnected();
                       // The device is running its own callback: keep it alive.
                       std::lock_guard lock(mutex_);
                       departed_.push_back(std::move(leaving));
                     }});
}

void SimSerialPorts::Detach(int port) {
  std::shared_ptr<SimSerialDeviceModel> device;
  {
    std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found == ports_.end()) return;
    device = std::move(found->second->device);
    found->second->device.reset();
  }
  if (device) device->Disconnected();
}

void SimSerialPorts::AddSilentPort(int port) { PortFor(port); }

void SimSerialPorts::FailCall(int port, SerialCall call, int successesFirst) {
  const std::shared_ptr<PortState> state = PortFor(port);
  std::lock_guard lock(mutex_);
  state->failing[call] = std::max(successesFirst, 0);
}

std::optional<platform::SerialTimeouts> SimSerialPorts::TimeoutsOf(int port) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  if (found == ports_.end() || !found->second->open) return std::nullopt;
  return found->second->timeouts;
}

std::vector<HostWrite> SimSerialPorts::WritesTo(int port) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  return found == ports_.end() ? std::vector<HostWrite>{} : found->second->writes;
}

bool SimSerialPorts::IsOpen(int port) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  return found != ports_.end() && found->second->open;
}

std::unique_ptr<platform::SerialPort> SimSerialPorts::Open(const std::string& name) {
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
  return std::make_unique<OpenPort>(*this, found->second);
}

// Bytes from the device: kept while the port is open (up to the buffer size),
// lost while nobody has it open.
void SimSerialPorts::DeviceBytes(const std::shared_ptr<PortState>& port, std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!port->open) return;
    const size_t room = kSerialInputBufferBytes - std::min(kSerialInputBufferBytes, port->input.size());
    const size_t kept = std::min(room, bytes.size());
    port->input.insert(port->input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    port->lastArrival = kernel_.Now();
  }
  port->arrived.Notify();
}

}  // namespace wb::sim
