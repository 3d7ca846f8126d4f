#pragma once
// Large buffers a computation needs only while it runs (the table build's
// planes and search aids), given back to the system when it ends. The
// backend is chosen by the build: on Linux a buffer asks for transparent
// huge pages, so that a build faults and maps its ~23 MB in 2 MiB pages
// instead of 4 KiB ones; elsewhere buffers are plain heap blocks.
#include <cstddef>

namespace wb::platform {

// An uninitialised block of at least `bytes`, aligned to 64 bytes; throws
// std::bad_alloc when none is available.
void* ReserveWorkingMemory(std::size_t bytes);
// Gives back a block of ReserveWorkingMemory, with the size it was asked for.
void ReleaseWorkingMemory(void* block, std::size_t bytes);

}  // namespace wb::platform
