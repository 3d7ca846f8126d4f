#pragma once
// Named file mappings on the paging file, and the single-instance mutexes.
#include <vector>

#include "platform/ports/shared_memory.h"
#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {

// Views are never unmapped: the programs leave the block to the end of the
// process. The mapping handles stay here for as long as this object lives,
// which is the life of the process in every program shell.
class Win32SharedMemory final : public SharedMemory {
 public:
  OpenedBlock OpenExisting(std::string_view name, size_t size) override;
  std::span<std::byte> Create(std::string_view name, size_t size, uint32_t protectionFlags) override;

 private:
  std::span<std::byte> MapWhole(UniqueHandle mapping, size_t size);

  std::vector<UniqueHandle> mappings_;
};

// The mutexes are held, and owned, until the process ends.
class Win32InstanceLock final : public InstanceLock {
 public:
  bool AcquireSingleInstance(std::string_view name) override;

 private:
  std::vector<UniqueHandle> heldMutexes_;
};

}  // namespace wb::platform::win32
