/*
 * Keeps the shared machine's data files and its set of user-interface loops that receive device
 * notices, both under mutex_, and forwards block and window requests to the named objects it
 * shares that mutex with.
 */
#include "platform/realtime/realtime_machine.h"

#include "platform/realtime/realtime_ui_loop.h"

namespace wb::platform::realtime {

// A path added again replaces the earlier contents.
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
  return objects_.OpenBlock(name, size).view;
}

std::span<std::byte> RealtimeMachine::CreateBlock(std::string_view name, size_t size) {
  const std::span<std::byte> block = objects_.CreateBlock(name, size);
  // An existing larger block is cut to the asked size: asking 1024 of a 4096-byte block gives its
  // first 1024 bytes, while a smaller existing block gives an empty span.
  if (block.size() < size) return {};
  return block.first(size);
}

intptr_t RealtimeMachine::SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const std::optional<machine::NamedObjects::Window> receiver = objects_.WindowOf(window);
  // An unknown or destroyed window answers 0.
  return receiver ? receiver->Receive(message, wParam, lParam) : 0;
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
  // Posting under the lock means StopDeviceNotices waits for a broadcast in progress; a set
  // registers each loop once.
  for (RealtimeUiLoop* loop : noticed_) loop->Post({UiEvent::Kind::kDeviceChange, 0, eventCode, deviceType});
}

}  // namespace wb::platform::realtime
