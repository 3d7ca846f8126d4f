/*
 * Simulates a HID bus and a receiver on USB, both running on the kernel's virtual time.
 * UsbReceiver turns the board's emissions into input reports and sends them one at a time, at
 * least kReportIntervalMs apart, through kernel-scheduled actions. It passes the command bytes of
 * the host's output reports to the board runner. SimHidBus keeps a Slot for each plugged device
 * and a HandleState queue for each open Handle: SendInput fills the queues and ReadReport drains
 * them, blocking in the kernel until a report arrives, the deadline passes or Unplug fails the
 * handle. The bus mutex guards slots and handle state, while device callbacks and wake-ups run
 * outside it.
 */
#include "sim/receiver/sim_hid_bus.h"

#include <algorithm>
#include <cstdio>

#include "sim/receiver/usb_framing.h"

namespace wb::sim {

platform::HidCapabilities SimHidDeviceModel::Capabilities() const {
  return {0x0001, 0xFF00, platform::kHidReportSize, platform::kHidReportSize, 0};
}

// --- the receiver on USB --------------------------------------------------------

UsbReceiver::UsbReceiver(Kernel& kernel, receiver::BoardConfig config, uint16_t vendorId, uint16_t productId)
    : kernel_(kernel),
      board_([&config, &kernel] {
        // The outline frame size is always the USB one, whatever the caller's config says.
        config.outlineFrameBytes = link::kOutlineFrameBytes;
        // All randomness in a simulation flows from the kernel's one seed.
        config.noiseSeed = kernel.Random()();
        return std::move(config);
      }()),
      runner_(
          kernel, board_, [this](std::vector<receiver::Emission> output) { Queue(std::move(output)); },
          [this] {
            // Unplugging resets link_, so call a copy of the function.
            if (link_) std::function<void()>(link_->unplug)();
          }),
      attributes_{vendorId, productId, 0x0100} {}

// The board only takes the script while a link exists, starting it at the current virtual time;
// otherwise Connected hands it over at plug-in.
void UsbReceiver::SetScript(receiver::PenTimeline script) {
  script_ = std::move(script);
  if (link_) board_.SetScript(*script_, kernel_.Now());
}

void UsbReceiver::Connected(HidDeviceLink link) {
  link_ = std::move(link);
  if (script_) board_.SetScript(*script_, kernel_.Now());
  runner_.Start();
}

// The runner stops first so no emission is queued after this point. The pending send is cancelled
// so it cannot fire on a dropped link. lastSentAt_ is kept, so a quick replug still respects the
// interval.
void UsbReceiver::Disconnected() {
  runner_.Stop();
  if (sender_) kernel_.Cancel(*sender_);
  sender_.reset();
  outgoing_.clear();
  link_.reset();
}

// Every output report is counted, even while silent. Silent drops commands without counting
// keep-alives.
void UsbReceiver::OutputReport(const platform::HidReport& report) {
  ++outputReports_;
  if (silent_) return;
  const std::vector<uint8_t> bytes = receiver::usb::CommandBytes(report);
  if (bytes.empty()) {
    ++keepAlives_;
    return;
  }
  runner_.Input(bytes);
}

// When a send is already scheduled, the new reports just join the queue, and that send's chain
// picks them up.
void UsbReceiver::Queue(std::vector<receiver::Emission> output) {
  if (silent_) return;
  for (const receiver::Emission& emission : output) {
    for (const auto& report : receiver::usb::InputReports(emission)) outgoing_.push_back(report);
  }
  if (sender_ || outgoing_.empty()) return;
  const VirtualTime now = kernel_.Now();
  // Example: last send at 10 ms and now 10 gives 11; now 15 gives 15. The first report ever goes
  // out at once.
  const VirtualTime at = lastSentAt_ ? std::max(now, *lastSentAt_ + kReportIntervalMs) : now;
  sender_ = kernel_.Schedule(at, [this] {
    // sender_ is cleared before SendNext so SendNext can schedule the next report.
    sender_.reset();
    SendNext();
  });
}

void UsbReceiver::SendNext() {
  if (outgoing_.empty() || !link_) return;
  const platform::HidReport report = outgoing_.front();
  outgoing_.pop_front();
  lastSentAt_ = kernel_.Now();
  link_->sendInput(report);
  // The chain continues one interval after each send until the queue empties or the link is gone.
  if (!outgoing_.empty() && link_) {
    sender_ = kernel_.Schedule(kernel_.Now() + kReportIntervalMs, [this] {
      sender_.reset();
      SendNext();
    });
  }
}

// --- the bus --------------------------------------------------------------------------

struct SimHidBus::HandleState {
  // Per-handle buffer of input reports; arrived wakes that handle's readers; failed is set once
  // the device is unplugged.
  explicit HandleState(Kernel& kernel) : arrived(kernel) {}
  std::deque<platform::HidReport> reports;
  WaitQueue arrived;
  bool failed = false;
};

// present turns false on Unplug. handles are weak, so destroying a Handle releases its state
// without the slot's help.
struct SimHidBus::Slot {
  DeviceId id = 0;
  std::string path;
  std::shared_ptr<SimHidDeviceModel> device;
  bool present = true;
  std::vector<std::weak_ptr<HandleState>> handles;
};

// Holds the slot by shared_ptr, so it stays usable after Unplug erases the slot from slots_.
class SimHidBus::Handle final : public platform::HidDevice {
 public:
  Handle(SimHidBus& bus, std::shared_ptr<Slot> slot, std::shared_ptr<HandleState> state)
      : bus_(bus), slot_(std::move(slot)), state_(std::move(state)) {}

  platform::HidAttributes Attributes() override { return slot_->device->Attributes(); }
  platform::HidCapabilities Capabilities() override { return slot_->device->Capabilities(); }

  // Only the present check runs under the lock; the device is called outside it so its callbacks
  // into the bus can lock the mutex.
  bool WriteReport(const platform::HidReport& report) override {
    {
      std::lock_guard lock(bus_.mutex_);
      if (!slot_->present) return false;
    }
    slot_->device->OutputReport(report);
    return true;
  }

  // The deadline is fixed once, and every wake rechecks the state under the lock, so a wake with
  // nothing queued goes back to waiting until that same deadline.
  platform::HidReadResult ReadReport(platform::HidReport& report, uint32_t timeoutMs) override {
    const VirtualTime deadline = bus_.kernel_.Now() + timeoutMs;
    for (;;) {
      {
        std::lock_guard lock(bus_.mutex_);
        if (state_->failed) return platform::HidReadResult::kFailed;
        if (!state_->reports.empty()) {
          report = state_->reports.front();
          state_->reports.pop_front();
          return platform::HidReadResult::kReport;
        }
      }
      if (!bus_.kernel_.Wait({&state_->arrived}, deadline)) return platform::HidReadResult::kTimedOut;
    }
  }

 private:
  SimHidBus& bus_;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<HandleState> state_;
};

SimHidBus::SimHidBus(Kernel& kernel) : kernel_(kernel) {}

// Only devices still present get Disconnected; no listener or reader is notified.
SimHidBus::~SimHidBus() {
  for (const auto& slot : slots_) {
    if (slot->present) slot->device->Disconnected();
  }
}

// The id comes from nextId_ and is written into the path in hex after the 4-digit vendor and
// product ids. Two devices with equal ids therefore still get distinct paths.
SimHidBus::DeviceId SimHidBus::Plug(std::shared_ptr<SimHidDeviceModel> device) {
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    slot->id = nextId_++;
    const platform::HidAttributes a = device->Attributes();
    char path[128];
    std::snprintf(path, sizeof path, "\\\\?\\hid#vid_%04x&pid_%04x#7&%x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  a.vendorId, a.productId, slot->id);
    slot->path = path;
    slot->device = std::move(device);
    slots_.push_back(slot);
  }
  std::weak_ptr<Slot> weak = slot;
  // Connected runs outside the lock. The input callback holds the slot weakly, so a report sent
  // after the slot is gone is dropped. The unplug callback goes through Unplug by id.
  slot->device->Connected({[this, weak](const platform::HidReport& report) {
                             if (auto s = weak.lock()) SendInput(s, report);
                           },
                           [this, id = slot->id] { Unplug(id); }});
  return slot->id;
}

// A second Unplug of the same id, or an unknown id, returns at once. Readers are failed and woken
// before Disconnected, so a blocked ReadReport returns kFailed. The listener is copied under the
// lock and called outside it.
void SimHidBus::Unplug(DeviceId id) {
  std::shared_ptr<Slot> slot;
  std::vector<std::shared_ptr<HandleState>> handles;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(slots_.begin(), slots_.end(), [id](const auto& s) { return s->id == id; });
    if (found == slots_.end() || !(*found)->present) return;
    slot = *found;
    slot->present = false;
    for (const auto& weak : slot->handles) {
      if (auto handle = weak.lock()) {
        handle->failed = true;
        handle->reports.clear();
        handles.push_back(handle);
      }
    }
  }
  for (const auto& handle : handles) handle->arrived.Notify();
  slot->device->Disconnected();
  std::function<void(DeviceId)> listener;
  {
    std::lock_guard lock(mutex_);
    listener = unplugListener_;
    // Gone for good: open handles keep their own hold on the slot.
    std::erase(slots_, slot);
  }
  if (listener) listener(id);
}

void SimHidBus::SetUnplugListener(std::function<void(DeviceId)> listener) {
  std::lock_guard lock(mutex_);
  unplugListener_ = std::move(listener);
}

bool SimHidBus::IsPlugged(DeviceId id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(slots_.begin(), slots_.end(), [id](const auto& s) { return s->id == id && s->present; });
}

std::vector<platform::HidDeviceEntry> SimHidBus::Enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<platform::HidDeviceEntry> entries;
  for (const auto& slot : slots_) {
    if (slot->present) entries.push_back({slot->path, slot->device->Attributes()});
  }
  return entries;
}

std::unique_ptr<platform::HidDevice> SimHidBus::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (slot->present && slot->path == path) {
      // Expired weak entries are pruned on each Open so closed handles do not pile up. A path with
      // no present slot gives nullptr.
      auto state = std::make_shared<HandleState>(kernel_);
      std::erase_if(slot->handles, [](const auto& weak) { return weak.expired(); });
      slot->handles.push_back(state);
      return std::make_unique<Handle>(*this, slot, state);
    }
  }
  return nullptr;
}

// Every open handle gets its copy; a full buffer drops its oldest report, as
// the HID class driver's ring buffer does.
void SimHidBus::SendInput(const std::shared_ptr<Slot>& slot, const platform::HidReport& report) {
  // Nothing is delivered once the slot is unplugged. Example: with kInputBufferReports held, a new
  // report pushes out the oldest. Readers are woken only after the lock is released.
  std::vector<std::shared_ptr<HandleState>> handles;
  {
    std::lock_guard lock(mutex_);
    if (!slot->present) return;
    for (const auto& weak : slot->handles) {
      if (auto handle = weak.lock()) {
        if (handle->reports.size() == kInputBufferReports) handle->reports.pop_front();
        handle->reports.push_back(report);
        handles.push_back(handle);
      }
    }
  }
  for (const auto& handle : handles) handle->arrived.Notify();
}

}  // namespace wb::sim
