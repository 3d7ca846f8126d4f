// Working memory as plain heap blocks.
#include <new>

#include "platform/ports/working_memory.h"

namespace wb::platform {

constexpr std::align_val_t kAlignment{64};

void* ReserveWorkingMemory(std::size_t bytes) { return ::operator new(bytes, kAlignment); }

void ReleaseWorkingMemory(void* block, std::size_t) { ::operator delete(block, kAlignment); }

}  // namespace wb::platform
