#include "platform/sim/sim_machine.h"

#include <cstdint>

namespace wb::platform::sim {

// --- Journal ------------------------------------------------------------

void Journal::Add(JournalEntry entry) {
  std::function<void(const JournalEntry&)> listener;
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    listener = listener_;
  }
  if (listener) listener(entry);
}

std::vector<JournalEntry> Journal::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<JournalEntry> Journal::OfKind(JournalEntry::Kind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> matching;
  for (const JournalEntry& entry : entries_) {
    if (entry.kind == kind) matching.push_back(entry);
  }
  return matching;
}

std::vector<std::string> Journal::DebugLines(const std::string& process) const {
  std::vector<std::string> lines;
  for (const JournalEntry& entry : OfKind(JournalEntry::Kind::kDebugLine)) {
    if (process.empty() || entry.process == process) lines.push_back(entry.text);
  }
  return lines;
}

void Journal::SetListener(std::function<void(const JournalEntry&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// --- SimMachine -------------------------------------------------------------

SimMachine::SimMachine(Kernel& kernel, HidBus& hidBus, SerialPorts& serialPorts)
    : kernel_(kernel), hidBus_(hidBus), serialPorts_(serialPorts) {}

SimMachine::~SimMachine() { kernel_.Shutdown(); }

ScreenSize SimMachine::Screen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

void SimMachine::SetScreen(ScreenSize size) {
  std::lock_guard lock(mutex_);
  screen_ = size;
}

std::span<std::byte> SimMachine::Hold(SimProcess& process, const std::string& name) {
  Block& block = blocks_.at(name);
  ++block.holders;
  // The system releases a mapping with the last process that holds it.
  kernel_.OnProcessEnd(process, [this, name] {
    std::lock_guard lock(mutex_);
    auto found = blocks_.find(name);
    if (found != blocks_.end() && --found->second.holders <= 0) blocks_.erase(found);
  });
  return {block.start, block.size};
}

std::span<std::byte> SimMachine::OpenSharedMemory(SimProcess& process, const std::string& name, size_t size) {
  std::lock_guard lock(mutex_);
  auto found = blocks_.find(name);
  if (found == blocks_.end() || found->second.size < size) return {};
  return Hold(process, name).first(size);
}

std::span<std::byte> SimMachine::CreateSharedMemory(SimProcess& process, const std::string& name, size_t size) {
  std::lock_guard lock(mutex_);
  if (!blocks_.contains(name)) {
    Block block;
    block.memory = std::make_shared<std::vector<std::byte>>(size + 64);
    auto address = reinterpret_cast<uintptr_t>(block.memory->data());
    block.start = block.memory->data() + ((64 - address % 64) % 64);
    block.size = size;
    blocks_.emplace(name, std::move(block));
  }
  return Hold(process, name);
}

bool SimMachine::SharedMemoryExists(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return blocks_.contains(name);
}

bool SimMachine::CreateMutexOwned(SimProcess& process, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (mutexes_.contains(name)) return false;
  mutexes_.emplace(name, &process);
  kernel_.OnProcessEnd(process, [this, name] {
    std::lock_guard lock(mutex_);
    mutexes_.erase(name);
  });
  return true;
}

WindowId SimMachine::CreateWindow(SimProcess& process, const std::string& title, WindowProcedure procedure) {
  std::lock_guard lock(mutex_);
  const WindowId id = nextWindow_;
  nextWindow_ += 0x10;
  windows_.emplace(id, Window{title, &process, std::move(procedure)});
  kernel_.OnProcessEnd(process, [this, id] { DestroyWindow(id); });
  return id;
}

void SimMachine::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

WindowId SimMachine::FindWindow(const std::string& title) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, window] : windows_) {
    if (window.title == title) return id;
  }
  return kNoWindow;
}

intptr_t SimMachine::SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowProcedure procedure;
  std::string title;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return 0;
    procedure = found->second.procedure;
    title = found->second.title;
  }
  SimProcess* sender = kernel_.CurrentProcess();
  journal_.Add({kernel_.Now(), sender ? sender->Name() : "test", JournalEntry::Kind::kWindowMessage, title, {},
                static_cast<int64_t>(message), static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)});
  // The simulation runs the receiving procedure on the sender's turn, which
  // keeps SendMessage synchronous as it is between real processes.
  return procedure ? procedure(message, wParam, lParam) : 0;
}

void SimMachine::AddDeviceChangeListener(SimProcess& process, DeviceChangeListener listener) {
  std::lock_guard lock(mutex_);
  const uint64_t id = nextListener_++;
  deviceChangeListeners_.emplace(id, std::move(listener));
  kernel_.OnProcessEnd(process, [this, id] {
    std::lock_guard lock(mutex_);
    deviceChangeListeners_.erase(id);
  });
}

void SimMachine::BroadcastDeviceChange(uint32_t eventCode, uint32_t deviceType) {
  std::vector<DeviceChangeListener> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : deviceChangeListeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(eventCode, deviceType);
}

}  // namespace wb::platform::sim
