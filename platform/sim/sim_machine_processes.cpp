// The simulated PC's process list and its installed programs.
#include "platform/sim/sim_machine.h"

#include "platform/sim/sim_os.h"

namespace wb::platform::sim {

void SimMachine::ListProcess(SimProcess& process, std::string modulePath) {
  std::lock_guard lock(mutex_);
  // Re-listing an id overwrites its entry, so earlier access settings are lost.
  processes_[process.Id()] = {&process, std::move(modulePath)};
  // The id is captured by value, so the callback erases by key even after the process object is
  // gone from the map.
  kernel_.OnProcessEnd(process, [this, id = process.Id()] {
    std::lock_guard lock(mutex_);
    processes_.erase(id);
  });
}

ProcessId SimMachine::AddBackgroundProcess(std::string modulePath) {
  const size_t cut = modulePath.find_last_of('\\');
  // The kernel name keeps any extension: D:\svc\agent.exe gives agent.exe, unlike StartProgram,
  // which strips .exe.
  SimProcess& process = kernel_.CreateProcess(cut == std::string::npos ? modulePath : modulePath.substr(cut + 1));
  ListProcess(process, std::move(modulePath));
  return process.Id();
}

void SimMachine::SetProcessAccess(ProcessId id, ProcessAccess access, uint32_t pathErrorCode) {
  std::lock_guard lock(mutex_);
  auto found = processes_.find(id);
  // An unlisted or ended process is ignored silently.
  if (found == processes_.end()) return;
  found->second.access = access;
  found->second.pathErrorCode = pathErrorCode;
}

std::optional<std::vector<ProcessId>> SimMachine::ProcessIds(size_t capacity) const {
  std::lock_guard lock(mutex_);
  if (processListFails_) return std::nullopt;
  std::vector<ProcessId> ids;
  for (const auto& [id, listed] : processes_) {
    // Stops at capacity, so with capacity 2 and ids 4, 8, 12 the result is 4, 8.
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
  // Looking up a process that has ended gives kCannotOpen, because its end callback removed the
  // listing.
  if (found == processes_.end()) return {Outcome::kCannotOpen, {}, 0};
  switch (found->second.access) {
    case ProcessAccess::kCannotOpen: return {Outcome::kCannotOpen, {}, 0};
    case ProcessAccess::kNoModules: return {Outcome::kNoModules, {}, 0};
    case ProcessAccess::kPathFails: return {Outcome::kPathFailed, {}, found->second.pathErrorCode};
    case ProcessAccess::kFull:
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
  // The process is ended outside the lock; its end callbacks lock mutex_ themselves.
  kernel_.EndProcess(*process, exitCode);
  return true;
}

void SimMachine::InstallProgram(std::string path, std::function<void(Os&)> main) {
  std::lock_guard lock(mutex_);
  programs_[std::move(path)].main = std::move(main);
}

void SimMachine::SetLaunchError(const std::string& path, uint32_t errorCode) {
  std::lock_guard lock(mutex_);
  // Creates an entry without main when the path is not installed yet; StartProgram then still
  // reports error 2.
  programs_[path].launchError = errorCode;
}

SimMachine::Started SimMachine::StartProgram(const std::string& path) {
  constexpr uint32_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
  std::function<void(Os&)> main;
  {
    std::lock_guard lock(mutex_);
    auto found = programs_.find(path);
    if (found == programs_.end() || !found->second.main) return {nullptr, kFileNotFound};
    if (found->second.launchError != 0) return {nullptr, found->second.launchError};
    main = found->second.main;
  }
  const size_t cut = path.find_last_of('\\');
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
  // Stripping needs more than four characters and a lower-case .exe suffix.
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  auto os = std::make_unique<SimOs>(*this, std::move(name), path);
  SimOs* started = os.get();
  {
    std::lock_guard lock(mutex_);
    started_.push_back(std::move(os));
  }
  // Returns the SimOs that started_ owns; the pointer lasts until ForgetEndedPrograms drops the
  // program after it ends.
  started->Start(std::move(main));
  return {started, 0};
}

SimOs* SimMachine::RunningProgram(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    // Ended programs are skipped even while started_ still holds them.
    if (!(*it)->process().HasEnded() && (*it)->ports().files.ModulePath() == path) return it->get();
  }
  return nullptr;
}

void SimMachine::ForgetEndedPrograms() {
  std::vector<std::unique_ptr<SimOs>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& os : started_) {
      if (os->process().HasEnded()) ended.push_back(std::move(os));
    }
    // Removes only the null slots left by the moves above.
    std::erase(started_, nullptr);
  }
  // Destroyed outside the lock: an ended program's ports may still call in.
  ended.clear();
}

}  // namespace wb::platform::sim
