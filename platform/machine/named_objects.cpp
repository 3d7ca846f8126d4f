#include "platform/machine/named_objects.h"

namespace wb::platform::machine {

std::span<std::byte> NamedObjects::CreateBlock(std::string_view name, size_t size) {
  auto found = blocks_.find(name);
  if (found == blocks_.end()) {
    constexpr size_t kAlignment = 64;
    Block block;
    block.memory = std::make_unique<std::byte[]>(size + kAlignment);
    const auto address = reinterpret_cast<uintptr_t>(block.memory.get());
    block.start = block.memory.get() + (kAlignment - address % kAlignment) % kAlignment;
    block.size = size;
    found = blocks_.emplace(std::string(name), std::move(block)).first;
  }
  ++found->second.holders;
  return {found->second.start, found->second.size};
}

OpenedBlock NamedObjects::OpenBlock(std::string_view name, size_t size) {
  const auto found = blocks_.find(name);
  if (found == blocks_.end()) return {OpenedBlock::Outcome::kNoMapping, {}};
  if (mapViewFails_ || found->second.size < size) return {OpenedBlock::Outcome::kNoView, {}};
  ++found->second.holders;
  return {OpenedBlock::Outcome::kMapped, {found->second.start, size}};
}

void NamedObjects::ReleaseBlock(std::string_view name) {
  const auto found = blocks_.find(name);
  if (found != blocks_.end() && --found->second.holders <= 0) blocks_.erase(found);
}

void NamedObjects::ReleaseMutex(std::string_view name) {
  if (const auto found = mutexes_.find(name); found != mutexes_.end()) mutexes_.erase(found);
}

WindowId NamedObjects::CreateWindow(std::string_view title, WindowProcedure procedure) {
  const WindowId id = nextWindow_;
  nextWindow_ += 0x10;
  windows_.emplace(id, Window{std::string(title), std::make_shared<const WindowProcedure>(std::move(procedure))});
  return id;
}

WindowId NamedObjects::FindWindow(std::string_view title) const {
  for (const auto& [id, window] : windows_) {
    if (window.title == title) return id;
  }
  return kNoWindow;
}

std::optional<NamedObjects::Window> NamedObjects::WindowOf(WindowId window) const {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

NamedObjects::Counts NamedObjects::Held() const {
  Counts held{blocks_.size(), 0, mutexes_.size(), windows_.size()};
  for (const auto& [name, block] : blocks_) held.blockHolders += block.holders;
  return held;
}

}  // namespace wb::platform::machine
