// Working memory on Linux: blocks of a huge page or more are mapped on their
// own, aligned to 2 MiB and marked for transparent huge pages. A fault in
// 4 KiB pages costs about a microsecond (the kernel's page lists and memory
// accounting), and the table build's search reads its planes all over:
// huge pages save both the faults and the TLB misses. Each block is unmapped
// when released, so nothing stays resident between builds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "platform/ports/working_memory.h"

namespace wb::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::align_val_t kAlignment{64};

std::size_t PageRounded(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* ReserveWorkingMemory(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes, kAlignment);
  // Map a huge page more than needed and unmap what lies before the first
  // 2 MiB boundary and after the block.
  const std::size_t length = PageRounded(bytes);
  const std::size_t span = length + kHugePage;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  // Only the whole huge pages: the tail keeps 4 KiB pages, so the block is
  // never resident beyond what is written. A kernel without transparent
  // huge pages refuses the advice, and the block keeps 4 KiB pages.
  madvise(reinterpret_cast<void*>(aligned), bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void ReleaseWorkingMemory(void* block, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(block, kAlignment);
    return;
  }
  munmap(block, PageRounded(bytes));
}

}  // namespace wb::platform
