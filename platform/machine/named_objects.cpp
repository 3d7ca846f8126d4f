/*
 * Keeps tables of named memory blocks, named mutexes and windows for a model machine, each method
 * holding the machine's lock for its whole body. Blocks are counted by holders: CreateBlock makes
 * a block or reuses one, OpenBlock joins only an existing one, and ReleaseBlock frees it when the
 * count reaches zero. Mutexes are a set of held names. Windows map ids, which grow by 0x10, to a
 * title and a shared procedure.
 */
#include "platform/machine/named_objects.h"

namespace wb::platform::machine {

std::span<std::byte> NamedObjects::CreateBlock(std::string_view name, size_t size) {
  std::lock_guard lock(lock_);
  auto found = blocks_.find(name);
  if (found == blocks_.end()) {
    constexpr size_t kAlignment = 64;
    Block block;
    // The array is value-initialized, so it is zeroed. The extra kAlignment bytes leave room to
    // move start up to the next 64-byte boundary: an address 8 past a boundary moves by 56.
    block.memory = std::make_unique<std::byte[]>(size + kAlignment);
    const auto address = reinterpret_cast<uintptr_t>(block.memory.get());
    block.start = block.memory.get() + (kAlignment - address % kAlignment) % kAlignment;
    block.size = size;
    found = blocks_.emplace(std::string(name), std::move(block)).first;
  }
  // An existing block comes back at its own size; a different size asked for here is ignored.
  ++found->second.holders;
  return {found->second.start, found->second.size};
}

OpenedBlock NamedObjects::OpenBlock(std::string_view name, size_t size) {
  std::lock_guard lock(lock_);
  const auto found = blocks_.find(name);
  if (found == blocks_.end()) return {OpenedBlock::Outcome::kNoMapping, {}};
  // A view larger than the block fails as a mapping would, while a smaller one gets just the bytes
  // asked for.
  if (mapViewFails_ || found->second.size < size) return {OpenedBlock::Outcome::kNoView, {}};
  ++found->second.holders;
  return {OpenedBlock::Outcome::kMapped, {found->second.start, size}};
}

void NamedObjects::ReleaseBlock(std::string_view name) {
  std::lock_guard lock(lock_);
  const auto found = blocks_.find(name);
  // Releasing an unknown name is ignored; the block is erased once its holders reach zero.
  if (found != blocks_.end() && --found->second.holders <= 0) blocks_.erase(found);
}

bool NamedObjects::BlockExists(std::string_view name) const {
  std::lock_guard lock(lock_);
  return blocks_.contains(name);
}

void NamedObjects::SetMapViewFails(bool fails) {
  std::lock_guard lock(lock_);
  mapViewFails_ = fails;
}

bool NamedObjects::AcquireMutex(std::string_view name) {
  std::lock_guard lock(lock_);
  // emplace reports false when the name is already in the set, and that is the refusal.
  return mutexes_.emplace(name).second;
}

void NamedObjects::ReleaseMutex(std::string_view name) {
  std::lock_guard lock(lock_);
  if (const auto found = mutexes_.find(name); found != mutexes_.end()) mutexes_.erase(found);
}

WindowId NamedObjects::CreateWindow(std::string_view title, WindowProcedure procedure) {
  std::lock_guard lock(lock_);
  const WindowId id = nextWindow_;
  nextWindow_ += 0x10;
  // The procedure is held through shared_ptr, so a copy from WindowOf keeps it alive after
  // DestroyWindow.
  windows_.emplace(id, Window{std::string(title), std::make_shared<const WindowProcedure>(std::move(procedure))});
  return id;
}

void NamedObjects::DestroyWindow(WindowId window) {
  std::lock_guard lock(lock_);
  windows_.erase(window);
}

WindowId NamedObjects::FindWindow(std::string_view title) const {
  std::lock_guard lock(lock_);
  // The search runs in id order, so with duplicate titles the lowest id wins.
  for (const auto& [id, window] : windows_) {
    if (window.title == title) return id;
  }
  return kNoWindow;
}

std::optional<NamedObjects::Window> NamedObjects::WindowOf(WindowId window) const {
  std::lock_guard lock(lock_);
  const auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

NamedObjects::Counts NamedObjects::Held() const {
  std::lock_guard lock(lock_);
  Counts held{blocks_.size(), 0, mutexes_.size(), windows_.size()};
  for (const auto& [name, block] : blocks_) held.blockHolders += block.holders;
  return held;
}

}  // namespace wb::platform::machine
