#pragma once
// Named shared memory and the single-instance mutex.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace wb::platform {

// An existing block opened for use: the view, or which of the two steps failed.
struct OpenedBlock {
  enum class Failure {
    kNone,
    kNoMapping,  // OpenFileMappingA failed: no block of that name
    kNoView,     // the block exists but MapViewOfFile failed
  };
  std::span<std::byte> view;  // empty unless failure is kNone
  Failure failure = Failure::kNone;
};

class SharedMemory {
 public:
  virtual ~SharedMemory() = default;
  // OpenFileMappingA + MapViewOfFile of `size` bytes. The view lives as long
  // as the process.
  virtual OpenedBlock Open(std::string_view name, size_t size) = 0;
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
