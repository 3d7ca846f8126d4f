#include "platform/realtime/realtime_machine.h"

#include "platform/realtime/realtime_ui_loop.h"

namespace wb::platform::realtime {

void RealtimeMachine::AddFile(const std::string& path, std::string contents) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(contents);
}

std::optional<std::string> RealtimeMachine::File(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

std::span<std::byte> RealtimeMachine::OpenBlock(std::string_view name, size_t size) {
  std::lock_guard lock(mutex_);
  const auto found = blocks_.find(name);
  if (found == blocks_.end() || found->second.size < size) return {};
  return {found->second.bytes.get(), size};
}

std::span<std::byte> RealtimeMachine::CreateBlock(std::string_view name, size_t size) {
  std::lock_guard lock(mutex_);
  auto found = blocks_.find(name);
  if (found == blocks_.end()) {
    found = blocks_.emplace(std::string(name), Block{std::make_unique<std::byte[]>(size), size}).first;
  }
  if (found->second.size < size) return {};
  return {found->second.bytes.get(), size};
}

bool RealtimeMachine::AcquireMutex(std::string_view name) {
  std::lock_guard lock(mutex_);
  return mutexes_.emplace(name).second;
}

void RealtimeMachine::ReleaseMutex(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (const auto found = mutexes_.find(name); found != mutexes_.end()) mutexes_.erase(found);
}

WindowId RealtimeMachine::CreateWindow(std::string_view title, WindowProc procedure) {
  std::lock_guard lock(mutex_);
  const WindowId id = nextWindow_++;
  windows_[id] = {std::string(title), std::make_shared<WindowProc>(std::move(procedure))};
  return id;
}

void RealtimeMachine::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

WindowId RealtimeMachine::FindWindow(std::string_view title) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, window] : windows_) {
    if (window.title == title) return id;
  }
  return kNoWindow;
}

intptr_t RealtimeMachine::SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<WindowProc> procedure;
  {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(window);
    if (found == windows_.end()) return 0;
    procedure = found->second.procedure;
  }
  return (*procedure)(message, wParam, lParam);
}

void RealtimeMachine::SendDeviceNotices(RealtimeUiLoop& loop) {
  std::lock_guard lock(mutex_);
  noticed_.insert(&loop);
}

void RealtimeMachine::StopDeviceNotices(RealtimeUiLoop& loop) {
  std::lock_guard lock(mutex_);
  noticed_.erase(&loop);
}

void RealtimeMachine::BroadcastDeviceChange(uint32_t eventCode, uint32_t deviceType) {
  std::lock_guard lock(mutex_);
  for (RealtimeUiLoop* loop : noticed_) loop->Post({UiEvent::Kind::kDeviceChange, 0, eventCode, deviceType});
}

}  // namespace wb::platform::realtime
