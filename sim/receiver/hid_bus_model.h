#pragma once
// A machine's HID bus as the model devices see it, on either clock: devices
// are plugged in and out by the test (or unplug themselves), every open
// handle has its own input buffer of 32 reports as the HID class driver
// keeps, and a read blocks the way `Waits` waits (see kernel_waits.h and
// steady_waits.h). The simulated and the real-time bus are this one bus
// under their port interface.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ports/hid_bus.h"

namespace wb::sim {

// What the bus gives a plugged device: a way to send input reports to every
// open handle, and a way to pull its own plug.
struct HidDeviceLink {
  std::function<void(const platform::HidReport&)> sendInput;
  std::function<void()> unplug;
};

// A device on the bus.
class HidDeviceModel {
 public:
  virtual ~HidDeviceModel() = default;
  virtual platform::HidAttributes Attributes() const = 0;
  virtual platform::HidCapabilities Capabilities() const {
    return {0x0001, 0xFF00, platform::kHidReportSize, platform::kHidReportSize, 0};
  }
  virtual void Connected(HidDeviceLink link) { (void)link; }
  virtual void Disconnected() {}
  // An output report written by the host, at the bus's current time.
  virtual void OutputReport(const platform::HidReport& report) { (void)report; }
};

template <typename Waits>
class HidBusModel {
 public:
  using DeviceId = uint32_t;

  explicit HidBusModel(Waits waits) : waits_(std::move(waits)) {}
  // Devices still plugged are disconnected; the unplug listener hears nothing.
  ~HidBusModel();
  HidBusModel(const HidBusModel&) = delete;
  HidBusModel& operator=(const HidBusModel&) = delete;

  DeviceId Plug(std::shared_ptr<HidDeviceModel> device);
  // Removes the device: it leaves the enumeration, open handles fail.
  void Unplug(DeviceId id);
  // Told of every removal (any device), after it happened: a machine turns
  // this into WM_DEVICECHANGE for the windows registered for device notices.
  void SetUnplugListener(std::function<void(DeviceId)> listener);
  bool IsPlugged(DeviceId id) const;

 protected:
  const Waits& waits() const { return waits_; }
  std::vector<platform::HidDeviceEntry> Entries() const;
  // A handle whose reads wait through `reader`; null when no device has that path.
  std::unique_ptr<platform::HidDevice> OpenFor(const std::string& path, typename Waits::Reader reader);

 private:
  struct HandleState {
    explicit HandleState(const Waits& waits) : arrived(waits) {}
    std::deque<platform::HidReport> reports;
    typename Waits::Signal arrived;
    bool failed = false;
  };
  struct Slot {
    DeviceId id = 0;
    std::string path;
    std::shared_ptr<HidDeviceModel> device;
    bool present = true;
    std::vector<std::weak_ptr<HandleState>> handles;
  };
  class Handle;

  void SendInput(const std::shared_ptr<Slot>& slot, const platform::HidReport& report);

  Waits waits_;
  mutable std::mutex mutex_;
  DeviceId nextId_ = 1;
  std::vector<std::shared_ptr<Slot>> slots_;
  std::function<void(DeviceId)> unplugListener_;
};

template <typename Waits>
class HidBusModel<Waits>::Handle final : public platform::HidDevice {
 public:
  Handle(HidBusModel& bus, typename Waits::Reader reader, std::shared_ptr<Slot> slot,
         std::shared_ptr<HandleState> state)
      : bus_(bus), reader_(std::move(reader)), slot_(std::move(slot)), state_(std::move(state)) {}

  platform::HidAttributes Attributes() override { return slot_->device->Attributes(); }
  platform::HidCapabilities Capabilities() override { return slot_->device->Capabilities(); }

  bool WriteReport(const platform::HidReport& report) override {
    {
      std::lock_guard lock(bus_.mutex_);
      if (!slot_->present) return false;
    }
    slot_->device->OutputReport(report);
    return true;
  }

  platform::HidReadResult ReadReport(platform::HidReport& report, uint32_t timeoutMs) override {
    std::unique_lock lock(bus_.mutex_);
    const auto deadline = Waits::Later(bus_.waits_.Now(), timeoutMs);
    if (!reader_.Wait(lock, state_->arrived, deadline, [this] { return state_->failed || !state_->reports.empty(); })) {
      return platform::HidReadResult::kTimedOut;
    }
    if (state_->failed) return platform::HidReadResult::kFailed;
    report = state_->reports.front();
    state_->reports.pop_front();
    return platform::HidReadResult::kReport;
  }

 private:
  HidBusModel& bus_;
  typename Waits::Reader reader_;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<HandleState> state_;
};

template <typename Waits>
HidBusModel<Waits>::~HidBusModel() {
  std::vector<std::shared_ptr<Slot>> plugged;
  {
    std::lock_guard lock(mutex_);
    for (const auto& slot : slots_) {
      if (!slot->present) continue;
      slot->present = false;
      plugged.push_back(slot);
    }
  }
  for (const auto& slot : plugged) slot->device->Disconnected();
}

template <typename Waits>
typename HidBusModel<Waits>::DeviceId HidBusModel<Waits>::Plug(std::shared_ptr<HidDeviceModel> device) {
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
  slot->device->Connected({[this, weak](const platform::HidReport& report) {
                             if (auto s = weak.lock()) SendInput(s, report);
                           },
                           [this, id = slot->id] { Unplug(id); }});
  return slot->id;
}

template <typename Waits>
void HidBusModel<Waits>::Unplug(DeviceId id) {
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

template <typename Waits>
void HidBusModel<Waits>::SetUnplugListener(std::function<void(DeviceId)> listener) {
  std::lock_guard lock(mutex_);
  unplugListener_ = std::move(listener);
}

template <typename Waits>
bool HidBusModel<Waits>::IsPlugged(DeviceId id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(slots_.begin(), slots_.end(), [id](const auto& s) { return s->id == id && s->present; });
}

template <typename Waits>
std::vector<platform::HidDeviceEntry> HidBusModel<Waits>::Entries() const {
  std::lock_guard lock(mutex_);
  std::vector<platform::HidDeviceEntry> entries;
  for (const auto& slot : slots_) {
    if (slot->present) entries.push_back({slot->path, slot->device->Attributes()});
  }
  return entries;
}

template <typename Waits>
std::unique_ptr<platform::HidDevice> HidBusModel<Waits>::OpenFor(const std::string& path,
                                                                 typename Waits::Reader reader) {
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    if (slot->present && slot->path == path) {
      auto state = std::make_shared<HandleState>(waits_);
      std::erase_if(slot->handles, [](const auto& weak) { return weak.expired(); });
      slot->handles.push_back(state);
      return std::make_unique<Handle>(*this, std::move(reader), slot, state);
    }
  }
  return nullptr;
}

// Every open handle gets its copy; a full buffer drops its oldest report, as
// the HID class driver's ring buffer does. The readers are woken once the
// bus is free again: woken while it is held, each would wake only to wait
// for it, and a report would cost its reader two wake-ups instead of one.
template <typename Waits>
void HidBusModel<Waits>::SendInput(const std::shared_ptr<Slot>& slot, const platform::HidReport& report) {
  std::vector<std::shared_ptr<HandleState>> readers;
  {
    std::lock_guard lock(mutex_);
    if (!slot->present) return;
    for (const auto& weak : slot->handles) {
      if (auto handle = weak.lock()) {
        if (handle->reports.size() == platform::kHidInputBufferReports) handle->reports.pop_front();
        handle->reports.push_back(report);
        readers.push_back(std::move(handle));
      }
    }
  }
  for (const auto& reader : readers) reader->arrived.Notify();
}

}  // namespace wb::sim
