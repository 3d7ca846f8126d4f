#include "platform/sim/sim_machine.h"

#include <cstdint>
#include <optional>

#include "platform/sim/sim_os.h"

namespace wb::platform::sim {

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

// --- named objects: each goes with the process that holds it ---------------------------

void SimMachine::ReleaseBlockWhenEnded(SimProcess& process, const std::string& name) {
  kernel_.OnProcessEnd(process, [this, name] { objects_.ReleaseBlock(name); });
}

OpenedBlock SimMachine::OpenSharedMemory(SimProcess& process, const std::string& name, size_t size) {
  const OpenedBlock opened = objects_.OpenBlock(name, size);
  if (opened.outcome == OpenedBlock::Outcome::kMapped) ReleaseBlockWhenEnded(process, name);
  return opened;
}

std::span<std::byte> SimMachine::CreateSharedMemory(SimProcess& process, const std::string& name, size_t size) {
  const std::span<std::byte> view = objects_.CreateBlock(name, size);
  ReleaseBlockWhenEnded(process, name);
  return view;
}

bool SimMachine::CreateMutexOwned(SimProcess& process, const std::string& name) {
  if (!objects_.AcquireMutex(name)) return false;
  kernel_.OnProcessEnd(process, [this, name] { objects_.ReleaseMutex(name); });
  return true;
}

WindowId SimMachine::CreateWindow(SimProcess& process, const std::string& title, WindowProcedure procedure) {
  const WindowId id = objects_.CreateWindow(title, std::move(procedure));
  kernel_.OnProcessEnd(process, [this, id] { DestroyWindow(id); });
  return id;
}

intptr_t SimMachine::SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const std::optional<machine::NamedObjects::Window> receiver = objects_.WindowOf(window);
  if (!receiver) return 0;
  SimProcess* sender = kernel_.CurrentProcess();
  journal_.Add({kernel_.Now(),
                sender ? sender->Name() : "test",
                JournalEntry::Kind::kWindowMessage,
                receiver->title,
                {},
                static_cast<int64_t>(message),
                static_cast<int64_t>(wParam),
                static_cast<int64_t>(lParam)});
  // The simulation runs the receiving procedure on the sender's turn, which
  // keeps SendMessage synchronous as it is between real processes.
  return receiver->Receive(message, wParam, lParam);
}

void SimMachine::AddDeviceChangeListener(SimProcess& process, DeviceChangeListener listener) {
  deviceChangeListeners_.Add(kernel_, process, std::move(listener));
}

void SimMachine::BroadcastDeviceChange(uint32_t eventCode, uint32_t deviceType) {
  deviceChangeListeners_.Notify(eventCode, deviceType);
}

void SimMachine::AddPowerListener(SimProcess& process, PowerListener listener) {
  powerListeners_.Add(kernel_, process, std::move(listener));
}

void SimMachine::BroadcastPowerEvent(uint32_t eventCode) { powerListeners_.Notify(eventCode); }

void SimMachine::Suspend() { BroadcastPowerEvent(kPowerSuspend); }

void SimMachine::Resume(bool byUser) {
  BroadcastPowerEvent(kPowerResumeAutomatic);
  if (byUser) BroadcastPowerEvent(kPowerResumeSuspend);
}

SimMachine::HeldObjects SimMachine::Held() {
  const machine::NamedObjects::Counts named = objects_.Held();
  HeldObjects held;
  held.sharedBlocks = named.blocks;
  held.sharedBlockHolders = named.blockHolders;
  held.mutexes = named.mutexes;
  held.windows = named.windows;
  {
    std::lock_guard lock(mutex_);
    held.listedProcesses = processes_.size();
  }
  held.deviceNoticeListeners = deviceChangeListeners_.Size();
  held.powerListeners = powerListeners_.Size();
  return held;
}

}  // namespace wb::platform::sim
