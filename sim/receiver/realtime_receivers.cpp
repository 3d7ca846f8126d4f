/*
 * Puts realtime receivers on two simulated host transports. A receiver wraps a board in a
 * RealtimeBoardRunner whose output leaves either as USB input reports paced 1 ms apart or as
 * serial line bytes with no spacing. RealtimeHidBus keeps one slot per plugged receiver and copies
 * each report into every open handle's queue. RealtimeSerialPorts keeps per-port state with at
 * most one opener, buffering device bytes for reads that follow COMMTIMEOUTS-style rules. Each
 * host connects a receiver with a send callback into its own buffers and a removal callback into
 * its own Unplug or Detach.
 */
#include "sim/receiver/realtime_receivers.h"

#include <algorithm>
#include <cstdio>

#include "sim/receiver/serial_framing.h"
#include "sim/receiver/serial_port_rules.h"
#include "sim/receiver/usb_framing.h"

namespace wb::sim {
namespace {

using Milliseconds = std::chrono::milliseconds;
using platform::realtime::SteadyClock;
using platform::realtime::TimePoint;

receiver::BoardConfig ForLink(receiver::BoardConfig config, bool usb) {
  // The serial link's outline frame carries an extra trailer, so the board sizes its outline
  // frames for the link it is on.
  config.outlineFrameBytes = usb ? link::kOutlineFrameBytes : link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
  return config;
}

std::vector<RealtimeBoardRunner::Chunk> Frame(const receiver::Emission& emission, bool usb) {
  // A serial emission leaves as one chunk holding its whole line. A USB emission may become
  // several reports, each spaced by the runner.
  if (!usb) return {receiver::serial::LineBytes(emission)};
  std::vector<RealtimeBoardRunner::Chunk> reports;
  for (const receiver::usb::Report& report : receiver::usb::InputReports(emission)) {
    reports.emplace_back(report.begin(), report.end());
  }
  return reports;
}

}  // namespace

// --- the receiver ---------------------------------------------------------------------

RealtimeReceiver::RealtimeReceiver(receiver::BoardConfig config, bool usb)
    : board_(ForLink(std::move(config), usb)),
      runner_(
          board_, [usb](const receiver::Emission& emission) { return Frame(emission, usb); },
          // The interrupt endpoint's interval paces USB reports; the serial
          // line's bytes arrive as the board produces them.
          usb ? Milliseconds(1) : Milliseconds(0),
          [this](const std::vector<uint8_t>& chunk) {
            // This is empty until Connect, so output that arrives before any Connect is dropped.
            if (send_) send_(chunk);
          },
          [this] {
            if (removed_) removed_();
          }) {}

void RealtimeReceiver::SetScript(receiver::PenTimeline script) {
  runner_.WithBoard(
      [&script](receiver::ReceiverBoard& board, receiver::BoardTime now) { board.SetScript(std::move(script), now); });
}

void RealtimeReceiver::WithBoard(const std::function<void(const receiver::ReceiverBoard&)>& inspect) {
  // inspect runs under the runner's mutex, while the runner's thread cannot advance the board.
  runner_.WithBoard([&inspect](receiver::ReceiverBoard& board, receiver::BoardTime) { inspect(board); });
}

// The runner's thread uses the link only between Start and Stop.
void RealtimeReceiver::Connect(Send send, Removed removed) {
  send_ = std::move(send);
  removed_ = std::move(removed);
  runner_.Start();
}

void RealtimeReceiver::Disconnect() { runner_.Stop(); }

// --- the HID bus -----------------------------------------------------------------------

struct RealtimeHidBus::HandleState {
  // This handle's unread reports, capped at kInputBufferReports.
  std::deque<platform::HidReport> reports;
  std::condition_variable arrived;
  // Set when the device is unplugged. Reads then return kFailed.
  bool failed = false;
};

struct RealtimeHidBus::Slot {
  DeviceId id = 0;
  std::string path;
  std::shared_ptr<RealtimeReceiver> receiver;
  bool present = true;
  // Weak, so a closed handle's state goes away with the handle. Open prunes the expired entries.
  std::vector<std::weak_ptr<HandleState>> handles;
};

class RealtimeHidBus::Handle final : public platform::HidDevice {
 public:
  Handle(RealtimeHidBus& bus, RealtimeProcess& opener, std::shared_ptr<Slot> slot, std::shared_ptr<HandleState> state)
      : bus_(bus), opener_(opener), slot_(std::move(slot)), state_(std::move(state)) {}

  platform::HidAttributes Attributes() override { return {kVendorId, kProductId, 0x0100}; }
  platform::HidCapabilities Capabilities() override {
    return {0x0001, 0xFF00, platform::kHidReportSize, platform::kHidReportSize, 0};
  }

  bool WriteReport(const platform::HidReport& report) override {
    {
      std::lock_guard lock(bus_.mutex_);
      if (!slot_->present) return false;
    }
    const std::vector<uint8_t> bytes = receiver::usb::CommandBytes(report);
    // CommandBytes turns the host's output report into the bytes handed to the receiver.
    if (!bytes.empty()) slot_->receiver->HostBytes(bytes);  // a keep-alive carries none
    return true;
  }

  platform::HidReadResult ReadReport(platform::HidReport& report, uint32_t timeoutMs) override {
    std::unique_lock lock(bus_.mutex_);
    const TimePoint deadline = SteadyClock::now() + Milliseconds(timeoutMs);
    if (!opener_.WaitUntil(lock, state_->arrived, deadline,
                           [this] { return state_->failed || !state_->reports.empty(); })) {
      return platform::HidReadResult::kTimedOut;
    }
    // Failure outranks any queued reports; Unplug also empties them.
    if (state_->failed) return platform::HidReadResult::kFailed;
    report = state_->reports.front();
    state_->reports.pop_front();
    return platform::HidReadResult::kReport;
  }

 private:
  RealtimeHidBus& bus_;
  RealtimeProcess& opener_;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<HandleState> state_;
};

RealtimeHidBus::~RealtimeHidBus() {
  std::vector<std::shared_ptr<Slot>> slots;
  {
    std::lock_guard lock(mutex_);
    slots = slots_;
  }
  // Slots are copied out first because Unplug takes mutex_ itself and calls out to the receiver
  // and the listener.
  for (const auto& slot : slots) Unplug(slot->id);
}

RealtimeHidBus::DeviceId RealtimeHidBus::Plug(std::shared_ptr<RealtimeReceiver> receiver) {
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    // Each plug gets a fresh id, and the path is built from that id, so a receiver plugged in
    // again shows up as a new device path.
    slot->id = nextId_++;
    char path[128];
    std::snprintf(path, sizeof path, "\\\\?\\hid#vid_%04x&pid_%04x#7&%x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  kVendorId, kProductId, slot->id);
    slot->path = path;
    slot->receiver = std::move(receiver);
    slots_.push_back(slot);
  }
  // Unplug marks a slot absent but leaves it in slots_, so the raw pointer held by the sender
  // stays valid as long as the bus does.
  Slot* raw = slot.get();
  slot->receiver->Connect([this, raw](const std::vector<uint8_t>& report) { SendInput(*raw, report); },
                          [this, id = slot->id] { Unplug(id); });
  return slot->id;
}

void RealtimeHidBus::Unplug(DeviceId id) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(slots_.begin(), slots_.end(), [id](const auto& s) { return s->id == id; });
    // An unknown or already absent id returns here, so each device is unplugged at most once,
    // whoever asks.
    if (found == slots_.end() || !(*found)->present) return;
    slot = *found;
    slot->present = false;
    // Done under the lock, so SendInput, which checks present under the same lock, cannot queue a
    // report after this.
    for (const auto& weak : slot->handles) {
      if (auto handle = weak.lock()) {
        handle->failed = true;
        handle->reports.clear();
        handle->arrived.notify_all();
      }
    }
  }
  // Called outside the lock: stopping the runner joins its thread, which may be blocked in
  // SendInput waiting for mutex_.
  slot->receiver->Disconnect();
  std::function<void(DeviceId)> listener;
  {
    std::lock_guard lock(mutex_);
    // The listener is copied under the lock and called outside it, so it may call back into the
    // bus.
    listener = unplugListener_;
  }
  if (listener) listener(id);
}

void RealtimeHidBus::SetUnplugListener(std::function<void(DeviceId)> listener) {
  std::lock_guard lock(mutex_);
  unplugListener_ = std::move(listener);
}

std::vector<platform::HidDeviceEntry> RealtimeHidBus::Enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<platform::HidDeviceEntry> entries;
  for (const auto& slot : slots_) {
    if (slot->present) entries.push_back({slot->path, {kVendorId, kProductId, 0x0100}});
  }
  return entries;
}

std::unique_ptr<platform::HidDevice> RealtimeHidBus::Open(const std::string& path, RealtimeProcess& opener) {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (slot->present && slot->path == path) {
      auto state = std::make_shared<HandleState>();
      // Handles already closed are pruned before adding the new one.
      std::erase_if(slot->handles, [](const auto& weak) { return weak.expired(); });
      slot->handles.push_back(state);
      // Several handles may be open on one device, each with its own queue.
      return std::make_unique<Handle>(*this, opener, slot, state);
    }
  }
  return nullptr;
}

// Every open handle gets its copy; a full buffer drops its oldest report, as
// the HID class driver's ring buffer does. The readers are woken once the
// bus is free again: woken while it is held, each would wake only to wait
// for it, and a report would cost its reader two wake-ups instead of one.
void RealtimeHidBus::SendInput(Slot& slot, const std::vector<uint8_t>& bytes) {
  platform::HidReport report{};
  // Chunks longer than a HidReport are cut; shorter ones are zero-padded.
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
  std::vector<std::shared_ptr<HandleState>> readers;
  {
    std::lock_guard lock(mutex_);
    if (!slot.present) return;
    for (const auto& weak : slot.handles) {
      if (auto handle = weak.lock()) {
        // With a queue full at kInputBufferReports, the oldest report goes and the count stays at
        // the limit.
        if (handle->reports.size() == kInputBufferReports) handle->reports.pop_front();
        handle->reports.push_back(report);
        readers.push_back(std::move(handle));
      }
    }
  }
  for (const auto& reader : readers) reader->arrived.notify_all();
}

// --- serial ports -------------------------------------------------------------------------

struct RealtimeSerialPorts::PortState {
  std::shared_ptr<RealtimeReceiver> receiver;
  bool open = false;
  std::deque<uint8_t> input;
  // Start of the inter-byte interval timeout.
  TimePoint lastArrival;
  std::condition_variable arrived;
  // Reset to defaults by each Open.
  platform::SerialTimeouts timeouts;
};

class RealtimeSerialPorts::OpenPort final : public platform::SerialPort {
 public:
  OpenPort(RealtimeSerialPorts& ports, RealtimeProcess& opener, std::shared_ptr<PortState> state)
      : ports_(ports), opener_(opener), state_(std::move(state)) {}
  ~OpenPort() override {
    std::lock_guard lock(ports_.mutex_);
    // Closing empties the input, so the next opener sees no bytes from before.
    state_->open = false;
    state_->input.clear();
  }

  // Line settings, queues and event masks are accepted and ignored; only the timeouts shape reads.
  bool ReadState() override { return true; }
  bool ApplyLineSettings(const platform::SerialLineSettings&) override { return true; }
  bool SetTimeouts(const platform::SerialTimeouts& timeouts) override {
    std::lock_guard lock(ports_.mutex_);
    state_->timeouts = timeouts;
    return true;
  }
  bool SetupQueues(uint32_t, uint32_t) override { return true; }
  bool SetEventMask(uint32_t) override { return true; }

  int Write(const uint8_t* bytes, size_t count) override {
    std::shared_ptr<RealtimeReceiver> receiver;
    {
      std::lock_guard lock(ports_.mutex_);
      receiver = state_->receiver;
    }
    if (receiver && count > 0) receiver->HostBytes({bytes, count});
    // The full count is reported as written even with no receiver attached.
    return static_cast<int>(count);
  }

  int Read(uint8_t* buffer, size_t capacity) override;

 private:
  size_t Take(uint8_t* buffer, size_t capacity) {
    // Takes up to capacity bytes from the front of the buffer; returns 0 when it is empty.
    const size_t n = std::min(capacity, state_->input.size());
    std::copy_n(state_->input.begin(), n, buffer);
    state_->input.erase(state_->input.begin(), state_->input.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  RealtimeSerialPorts& ports_;
  RealtimeProcess& opener_;
  std::shared_ptr<PortState> state_;
};

// ReadFile under the port's COMMTIMEOUTS, on the steady clock.
int RealtimeSerialPorts::OpenPort::Read(uint8_t* buffer, size_t capacity) {
  // A zero-length read returns at once, whatever the timeouts.
  if (capacity == 0) return 0;
  std::unique_lock lock(ports_.mutex_);
  const SerialReadRule rule = SerialReadRuleFor(state_->timeouts, capacity);
  const TimePoint start = SteadyClock::now();
  std::optional<TimePoint> totalDeadline;
  if (rule.totalMs) totalDeadline = start + Milliseconds(*rule.totalMs);
  const auto anyInput = [this] { return !state_->input.empty(); };

  switch (rule.kind) {
    // Returns what is buffered now, possibly nothing, without waiting.
    case SerialReadRule::Kind::kBufferedAtOnce: return static_cast<int>(Take(buffer, capacity));
    case SerialReadRule::Kind::kFirstByteWithin:
      // Waits for any byte or the total deadline (none means no limit). A timeout just leads to
      // taking 0 bytes.
      opener_.WaitUntil(lock, state_->arrived, totalDeadline, anyInput);
      return static_cast<int>(Take(buffer, capacity));
    case SerialReadRule::Kind::kUntilFull: break;
  }
  size_t got = 0;
  for (;;) {
    got += Take(buffer + got, capacity - got);
    if (got == capacity) return static_cast<int>(got);
    std::optional<TimePoint> deadline = totalDeadline;
    if (got > 0 && rule.intervalMs) {
      // The interval counts from the later of the last arrival and the read's start. With a 10 ms
      // interval and the last byte at 3 ms, the read ends at 13 ms unless more bytes arrive, or
      // sooner if the total deadline comes first.
      const TimePoint intervalDeadline = std::max(state_->lastArrival, start) + Milliseconds(*rule.intervalMs);
      deadline = deadline ? std::min(*deadline, intervalDeadline) : intervalDeadline;
    }
    if (!opener_.WaitUntil(lock, state_->arrived, deadline, anyInput)) {
      // On timeout, bytes that arrived since the last take are still returned.
      got += Take(buffer + got, capacity - got);
      return static_cast<int>(got);
    }
  }
}

RealtimeSerialPorts::~RealtimeSerialPorts() {
  std::vector<int> attached;
  {
    std::lock_guard lock(mutex_);
    // Port numbers are gathered under the lock; Detach takes the lock itself and disconnects
    // outside it.
    for (const auto& [number, port] : ports_) attached.push_back(number);
  }
  for (const int number : attached) Detach(number);
}

void RealtimeSerialPorts::Attach(int port, std::shared_ptr<RealtimeReceiver> receiver) {
  // Any receiver already on the port is disconnected first.
  Detach(port);
  std::shared_ptr<PortState> state;
  {
    std::lock_guard lock(mutex_);
    auto& slot = ports_[port];
    // The PortState outlives attachments, so a port already open by the host keeps its opener and
    // gets the new receiver's bytes.
    if (!slot) slot = std::make_shared<PortState>();
    slot->receiver = receiver;
    state = slot;
  }
  PortState* raw = state.get();
  receiver->Connect([this, raw](const std::vector<uint8_t>& bytes) { DeviceBytes(*raw, bytes); },
                    [this, port] { Detach(port); });
}

void RealtimeSerialPorts::Detach(int port) {
  std::shared_ptr<RealtimeReceiver> receiver;
  {
    std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found == ports_.end()) return;
    // Moved out so that Disconnect, which joins the runner's thread, runs outside the lock, as in
    // Unplug.
    receiver = std::move(found->second->receiver);
    found->second->receiver.reset();
  }
  if (receiver) receiver->Disconnect();
}

bool RealtimeSerialPorts::IsOpen(int port) {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(port);
  return found != ports_.end() && found->second->open;
}

std::unique_ptr<platform::SerialPort> RealtimeSerialPorts::Open(const std::string& name, RealtimeProcess& opener) {
  const std::optional<int> number = SerialPortNumber(name);
  // Names that do not parse, and ports never attached, give nullptr. A detached port keeps its
  // state and can still be opened.
  if (!number) return nullptr;
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(*number);
  // No sharing: a port that is open already does not open again.
  if (found == ports_.end() || found->second->open) return nullptr;
  PortState& state = *found->second;
  state.open = true;
  state.input.clear();
  state.timeouts = {};
  return std::make_unique<OpenPort>(*this, opener, found->second);
}

// Bytes from the device: kept while the port is open (up to the buffer size),
// lost while nobody has it open.
// The reader is woken once the ports are free again (see SendInput). The
// port's state lives as long as the ports.
void RealtimeSerialPorts::DeviceBytes(PortState& port, const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!port.open) return;
    // Written so it cannot underflow. Bytes past the room are dropped: 10 bytes with 4 free keeps
    // the first 4.
    const size_t room = kSerialInputBufferBytes - std::min(kSerialInputBufferBytes, port.input.size());
    const size_t kept = std::min(room, bytes.size());
    port.input.insert(port.input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    // Stamped even when nothing was kept.
    port.lastArrival = SteadyClock::now();
  }
  port.arrived.notify_all();
}

}  // namespace wb::sim
