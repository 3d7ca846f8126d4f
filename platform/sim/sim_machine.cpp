/*
 * Implements the journal and the simulated machine. The machine keeps its named objects (shared
 * blocks, mutexes, windows, listed processes) in maps under one mutex. Each object is released by
 * a kernel_.OnProcessEnd callback registered when a process takes it. Methods that call out copy
 * what they need under the lock and release the lock before calling a window procedure, a listener
 * or a new program's main; SendMessage, the USB plug calls and StartProgram work this way. Setters
 * such as SetMapViewFails, SetUsbDeviceSetFails and SetProcessListFails set flags that the
 * matching queries check first. Held counts what is kept, so long runs can check that ended
 * processes gave everything back.
 */
#include "platform/sim/sim_machine.h"

#include <cstdint>

#include "platform/sim/sim_os.h"

namespace wb::platform::sim {

// --- Journal ------------------------------------------------------------

void Journal::Add(JournalEntry entry) {
  // Copied under the lock so the call below uses one listener even if SetListener replaces it
  // meanwhile.
  std::function<void(const JournalEntry&)> listener;
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    listener = listener_;
  }
  // Called outside the lock, so a listener may read the journal back without deadlocking.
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

size_t Journal::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Journal::Forget() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  // clear alone keeps the capacity; shrink_to_fit asks for the storage back, which keeps long runs
  // small.
  entries_.shrink_to_fit();
}

// --- SimMachine -------------------------------------------------------------

SimMachine::SimMachine(Kernel& kernel, HidBus& hidBus, SerialPorts& serialPorts)
    : kernel_(kernel), hidBus_(hidBus), serialPorts_(serialPorts) {}

// Runs in the destructor body, so whatever Shutdown triggers still finds every member alive; after
// that, started_ is destroyed first because it is declared last.
SimMachine::~SimMachine() { kernel_.Shutdown(); }

ScreenSize SimMachine::Screen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

void SimMachine::SetScreen(ScreenSize size) {
  std::lock_guard lock(mutex_);
  screen_ = size;
}

// The caller must hold mutex_, and the name must exist, since at throws otherwise. Each call adds
// one holder and one end callback. Example: A creates (holders 1), B opens (2), A ends (1), B ends
// (0, the block is erased).
std::span<std::byte> SimMachine::Hold(SimProcess& process, const std::string& name) {
  Block& block = blocks_.at(name);
  ++block.holders;
  // The system releases a mapping with the last process that holds it.
  kernel_.OnProcessEnd(process, [this, name] {
    std::lock_guard lock(mutex_);
    auto found = blocks_.find(name);
    if (found != blocks_.end() && --found->second.holders <= 0) blocks_.erase(found);
  });
  // The span points at the aligned start inside the shared vector and is valid while the block
  // stays in blocks_.
  return {block.start, block.size};
}

OpenedBlock SimMachine::OpenSharedMemory(SimProcess& process, const std::string& name, size_t size) {
  std::lock_guard lock(mutex_);
  auto found = blocks_.find(name);
  if (found == blocks_.end()) return {OpenedBlock::Outcome::kNoMapping, {}};
  // A block smaller than the request fails like a failed view. Example: a 4096-byte block opened
  // for 5000 gives kNoView, and opened for 100 gives kMapped with a 100-byte span.
  if (mapViewFails_ || found->second.size < size) return {OpenedBlock::Outcome::kNoView, {}};
  // Hold is called with mutex_ already held, as it requires.
  return {OpenedBlock::Outcome::kMapped, Hold(process, name).first(size)};
}

void SimMachine::SetMapViewFails(bool fails) {
  std::lock_guard lock(mutex_);
  mapViewFails_ = fails;
}

std::span<std::byte> SimMachine::CreateSharedMemory(SimProcess& process, const std::string& name, size_t size) {
  std::lock_guard lock(mutex_);
  // An existing name is reused as it is, even with a different size; the caller then gets the old
  // block's size.
  if (!blocks_.contains(name)) {
    Block block;
    // The 64 spare bytes ensure an aligned start always fits.
    block.memory = std::make_shared<std::vector<std::byte>>(size + 64);
    auto address = reinterpret_cast<uintptr_t>(block.memory->data());
    // Example: an address 40 past a 64 boundary gives offset (64-40)%64 = 24; an aligned address
    // gives (64-0)%64 = 0, not 64.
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
  // Fails for any taken name, even one taken by the same process; the name comes free only through
  // the end callback below.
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
  // Each window gets a fresh id by a step of 0x10: 0x10010, 0x10020, 0x10030.
  nextWindow_ += 0x10;
  windows_.emplace(id, Window{title, &process, std::move(procedure)});
  // DestroyWindow takes mutex_ itself; destroying an id already gone does nothing, because erasing
  // a missing key is a no-op.
  kernel_.OnProcessEnd(process, [this, id] { DestroyWindow(id); });
  return id;
}

void SimMachine::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

WindowId SimMachine::FindWindow(const std::string& title) const {
  std::lock_guard lock(mutex_);
  // Scans in id order, so with duplicate titles the oldest living window wins; kNoWindow when none
  // matches.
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
    // An unknown window answers 0 and leaves no journal entry.
    if (found == windows_.end()) return 0;
    // Copied so the lock is released before the call, letting the procedure create, find or
    // destroy windows, including its own.
    procedure = found->second.procedure;
    title = found->second.title;
  }
  // With no current simulated process the sender is journaled as "test".
  SimProcess* sender = kernel_.CurrentProcess();
  journal_.Add({kernel_.Now(),
                sender ? sender->Name() : "test",
                JournalEntry::Kind::kWindowMessage,
                title,
                {},
                static_cast<int64_t>(message),
                static_cast<int64_t>(wParam),
                static_cast<int64_t>(lParam)});
  // The simulation runs the receiving procedure on the sender's turn, which
  // keeps SendMessage synchronous as it is between real processes.
  return procedure ? procedure(message, wParam, lParam) : 0;
}

void SimMachine::AddDeviceChangeListener(SimProcess& process, DeviceChangeListener listener) {
  // The listener is dropped when its process ends, through ProcessListeners::Add.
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
  // The automatic resume is always sent first; a wake by a person adds the second event after it.
  BroadcastPowerEvent(kPowerResumeAutomatic);
  if (byUser) BroadcastPowerEvent(kPowerResumeSuspend);
}

SimMachine::HeldObjects SimMachine::Held() {
  HeldObjects held;
  {
    std::lock_guard lock(mutex_);
    held.sharedBlocks = blocks_.size();
    for (const auto& [name, block] : blocks_) held.sharedBlockHolders += block.holders;
    held.mutexes = mutexes_.size();
    held.windows = windows_.size();
    held.listedProcesses = processes_.size();
  }
  // Listener counts are taken under each listener set's own lock after mutex_ is released, so the
  // result is not one atomic snapshot.
  held.deviceNoticeListeners = deviceChangeListeners_.Size();
  held.powerListeners = powerListeners_.Size();
  return held;
}

// --- USB devices ---------------------------------------------------------------

SimMachine::UsbDeviceHandle SimMachine::PlugUsbDevice(std::string instanceId, uint32_t noticeDeviceType) {
  UsbDeviceHandle handle;
  {
    std::lock_guard lock(mutex_);
    // Handles count up from 1 and are not reused, so an old handle cannot unplug a newer device.
    handle = nextUsbDevice_++;
    usbDevices_.push_back({handle, std::move(instanceId), noticeDeviceType});
  }
  // Broadcast outside the lock, so a listener may call UsbInstanceIds and see the new device.
  BroadcastDeviceChange(kDeviceArrival, noticeDeviceType);
  return handle;
}

void SimMachine::UnplugUsbDevice(UsbDeviceHandle device, bool announce) {
  std::optional<uint32_t> noticeDeviceType;
  {
    std::lock_guard lock(mutex_);
    for (auto it = usbDevices_.begin(); it != usbDevices_.end(); ++it) {
      if (it->handle != device) continue;
      noticeDeviceType = it->noticeDeviceType;
      usbDevices_.erase(it);
      break;
    }
  }
  // An unknown or already unplugged handle does nothing; announce=false removes the device without
  // a notice.
  if (noticeDeviceType && announce) BroadcastDeviceChange(kDeviceRemoveComplete, *noticeDeviceType);
}

std::optional<std::vector<std::string>> SimMachine::UsbInstanceIds() const {
  std::lock_guard lock(mutex_);
  // The failure flag hides the list but leaves the devices in place.
  if (usbDeviceSetFails_) return std::nullopt;
  std::vector<std::string> ids;
  for (const UsbDevice& device : usbDevices_) ids.push_back(device.instanceId);
  return ids;
}

void SimMachine::SetUsbDeviceSetFails(bool fails) {
  std::lock_guard lock(mutex_);
  usbDeviceSetFails_ = fails;
}

// --- processes and programs ----------------------------------------------------

void SimMachine::ListProcess(SimProcess& process, std::string modulePath) {
  std::lock_guard lock(mutex_);
  // Assigning by id replaces any earlier listing, which resets access to kFull and pathErrorCode
  // to 0.
  processes_[process.Id()] = {&process, std::move(modulePath)};
  kernel_.OnProcessEnd(process, [this, id = process.Id()] {
    std::lock_guard lock(mutex_);
    processes_.erase(id);
  });
}

ProcessId SimMachine::AddBackgroundProcess(std::string modulePath) {
  const size_t cut = modulePath.find_last_of('\\');
  // The kernel name is the part after the last backslash: C:\Tools\svc.exe gives svc.exe, with
  // .exe kept, while the listing keeps the full path.
  SimProcess& process = kernel_.CreateProcess(cut == std::string::npos ? modulePath : modulePath.substr(cut + 1));
  ListProcess(process, std::move(modulePath));
  return process.Id();
}

void SimMachine::SetProcessAccess(ProcessId id, ProcessAccess access, uint32_t pathErrorCode) {
  std::lock_guard lock(mutex_);
  auto found = processes_.find(id);
  if (found == processes_.end()) return;
  found->second.access = access;
  found->second.pathErrorCode = pathErrorCode;
}

std::optional<std::vector<ProcessId>> SimMachine::ProcessIds(size_t capacity) const {
  std::lock_guard lock(mutex_);
  if (processListFails_) return std::nullopt;
  std::vector<ProcessId> ids;
  for (const auto& [id, listed] : processes_) {
    // Ids come in ascending id order because processes_ is a map; capacity 0 gives an empty list,
    // and extra ids are cut silently.
    if (ids.size() == capacity) break;
    ids.push_back(id);
  }
  return ids;
}

void SimMachine::SetProcessListFails(bool fails) {
  std::lock_guard lock(mutex_);
  processListFails_ = fails;
}

ModulePathQuery SimMachine::FirstModulePath(ProcessId id) const {
  using Outcome = ModulePathQuery::Outcome;
  std::lock_guard lock(mutex_);
  auto found = processes_.find(id);
  // An unlisted id reads as kCannotOpen, the same as a process that refuses to open.
  if (found == processes_.end()) return {Outcome::kCannotOpen, {}, 0};
  switch (found->second.access) {
    case ProcessAccess::kCannotOpen: return {Outcome::kCannotOpen, {}, 0};
    case ProcessAccess::kNoModules: return {Outcome::kNoModules, {}, 0};
    case ProcessAccess::kPathFails: return {Outcome::kPathFailed, {}, found->second.pathErrorCode};
    case ProcessAccess::kFull:
    // kCannotTerminate only blocks TerminateProcess, so the path is still returned.
    case ProcessAccess::kCannotTerminate: break;
  }
  return {Outcome::kFound, found->second.modulePath, 0};
}

bool SimMachine::TerminateProcess(ProcessId id, int exitCode) {
  SimProcess* process = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto found = processes_.find(id);
    if (found == processes_.end() || found->second.access == ProcessAccess::kCannotTerminate) return false;
    process = found->second.process;
  }
  // Called after the lock is released, since the end callbacks registered in this file each lock
  // mutex_.
  kernel_.EndProcess(*process, exitCode);
  return true;
}

void SimMachine::InstallProgram(std::string path, std::function<void(Os&)> main) {
  std::lock_guard lock(mutex_);
  // Installing again replaces main but keeps any launch error set before.
  programs_[std::move(path)].main = std::move(main);
}

void SimMachine::SetLaunchError(const std::string& path, uint32_t errorCode) {
  std::lock_guard lock(mutex_);
  programs_[path].launchError = errorCode;
}

SimMachine::Started SimMachine::StartProgram(const std::string& path) {
  constexpr uint32_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
  std::function<void(Os&)> main;
  {
    std::lock_guard lock(mutex_);
    auto found = programs_.find(path);
    // A missing path or missing main gives error 2; a launch error counts only once main exists.
    if (found == programs_.end() || !found->second.main) return {nullptr, kFileNotFound};
    if (found->second.launchError != 0) return {nullptr, found->second.launchError};
    main = found->second.main;
  }
  const size_t cut = path.find_last_of('\\');
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
  // C:\apps\tool.exe becomes tool; a bare ".exe" and ".EXE" names are kept whole.
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  auto os = std::make_unique<SimOs>(*this, std::move(name), path);
  SimOs* started = os.get();
  {
    std::lock_guard lock(mutex_);
    // Stored before Start, so RunningProgram and ForgetEndedPrograms see it; Start runs unlocked,
    // so main may call back into the machine.
    started_.push_back(std::move(os));
  }
  started->Start(std::move(main));
  return {started, 0};
}

void SimMachine::ForgetEndedPrograms() {
  std::vector<std::unique_ptr<SimOs>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& os : started_) {
      if (os->process().HasEnded()) ended.push_back(std::move(os));
    }
    // Moved-from pointers are null, so this removes exactly the ended programs and keeps the
    // others in order.
    std::erase(started_, nullptr);
  }
  // Destroyed outside the lock: an ended program's ports may still call in.
  ended.clear();
}

SimOs* SimMachine::RunningProgram(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Searches newest first, so with several living copies of one path the latest started wins.
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    if (!(*it)->process().HasEnded() && (*it)->ports().files.ModulePath() == path) return it->get();
  }
  return nullptr;
}

}  // namespace wb::platform::sim
