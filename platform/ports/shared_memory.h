#pragma once
// Named shared memory and the single-instance mutex.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace wb::platform {

// An existing block opened by name, or the step that failed.
struct OpenedBlock {
  enum class Outcome {
    kMapped,
    kNoMapping,  // OpenFileMappingA failed: no block of that name
    kNoView,     // MapViewOfFile failed (the mapping handle is closed again)
  };
  Outcome outcome = Outcome::kNoMapping;
  std::span<std::byte> view;  // empty unless kMapped
};

class SharedMemory {
 public:
  virtual ~SharedMemory() = default;
  // OpenFileMappingA (all access) + MapViewOfFile of `size` bytes. The view
  // lives as long as the process.
  virtual OpenedBlock OpenExisting(std::string_view name, size_t size) = 0;
  // The view, empty when the block does not exist or cannot be mapped.
  std::span<std::byte> Open(std::string_view name, size_t size) { return OpenExisting(name, size).view; }
  // CreateFileMappingA on the paging file with the given protection flags
  // (opens an existing block of that name); empty on failure.
  virtual std::span<std::byte> Create(std::string_view name, size_t size, uint32_t protectionFlags) = 0;
};

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // CreateMutexA, initially owned, held until the process ends. False when a
  // mutex of that name already existed: another copy runs.
  virtual bool AcquireSingleInstance(std::string_view name) = 0;
};

}  // namespace wb::platform
