#pragma once
// The named block as POSIX shared memory (shm_open under a name of this
// session, SessionObjectName), and single-instance locks as flock()ed files
// in the suite's runtime folder: the kernel releases both locks and views
// with the process, as Windows releases a mutex and a mapping. Unlike a
// Windows mapping, the block outlives its last user until it is unlinked
// (zelvoctl stop does).
#include <string>
#include <vector>

#include "platform/ports/shared_memory.h"

namespace wb::platform::linuxos {

class PosixSharedMemory final : public SharedMemory {
 public:
  explicit PosixSharedMemory(std::string runtimeDirectory) : runtimeDirectory_(std::move(runtimeDirectory)) {}
  // kNoMapping when no block of that name exists; kNoView when it cannot be
  // mapped or is smaller than `size` (touching past its end would fault).
  OpenedBlock OpenExisting(std::string_view name, size_t size) override;
  std::span<std::byte> Create(std::string_view name, size_t size, uint32_t protectionFlags) override;
  // shm_unlink of the block's name; false when there was none.
  bool Remove(std::string_view name);

 private:
  std::string runtimeDirectory_;
};

class FlockInstanceLock final : public InstanceLock {
 public:
  explicit FlockInstanceLock(std::string folder) : folder_(std::move(folder)) {}
  bool AcquireSingleInstance(std::string_view name) override;

 private:
  std::string folder_;
  std::vector<int> held_;  // open until the process ends
};

}  // namespace wb::platform::linuxos
