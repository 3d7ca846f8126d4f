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
  return objects_.OpenBlock(name, size).view;
}

std::span<std::byte> RealtimeMachine::CreateBlock(std::string_view name, size_t size) {
  std::lock_guard lock(mutex_);
  const std::span<std::byte> block = objects_.CreateBlock(name, size);
  if (block.size() < size) return {};
  return block.first(size);
}

bool RealtimeMachine::AcquireMutex(std::string_view name) {
  std::lock_guard lock(mutex_);
  return objects_.AcquireMutex(name);
}

void RealtimeMachine::ReleaseMutex(std::string_view name) {
  std::lock_guard lock(mutex_);
  objects_.ReleaseMutex(name);
}

WindowId RealtimeMachine::CreateWindow(std::string_view title, WindowProc procedure) {
  std::lock_guard lock(mutex_);
  return objects_.CreateWindow(title, std::move(procedure));
}

void RealtimeMachine::DestroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  objects_.DestroyWindow(window);
}

WindowId RealtimeMachine::FindWindow(std::string_view title) {
  std::lock_guard lock(mutex_);
  return objects_.FindWindow(title);
}

intptr_t RealtimeMachine::SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::optional<machine::NamedObjects::Window> receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = objects_.WindowOf(window);
  }
  if (!receiver) return 0;
  const WindowProc& procedure = *receiver->procedure;
  return procedure ? procedure(message, wParam, lParam) : 0;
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
