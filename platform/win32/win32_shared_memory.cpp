#include "platform/win32/win32_shared_memory.h"

#include <string>

namespace wb::platform::win32 {

OpenedBlock Win32SharedMemory::OpenExisting(std::string_view name, size_t size) {
  UniqueHandle mapping{::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, std::string(name).c_str())};
  if (!mapping) return {OpenedBlock::Outcome::kNoMapping, {}};
  const std::span<std::byte> view = MapWhole(std::move(mapping), size);
  if (view.empty()) return {OpenedBlock::Outcome::kNoView, {}};
  return {OpenedBlock::Outcome::kMapped, view};
}

std::span<std::byte> Win32SharedMemory::Create(std::string_view name, size_t size, uint32_t protectionFlags) {
  // INVALID_HANDLE_VALUE as the file: backed by the paging file. An existing
  // mapping of that name is opened instead (ERROR_ALREADY_EXISTS), which the
  // callers accept as success.
  UniqueHandle mapping{::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protectionFlags, 0, static_cast<DWORD>(size),
                                            std::string(name).c_str())};
  if (!mapping) return {};
  return MapWhole(std::move(mapping), size);
}

std::span<std::byte> Win32SharedMemory::MapWhole(UniqueHandle mapping, size_t size) {
  void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (view == nullptr) return {};
  mappings_.push_back(std::move(mapping));
  return {static_cast<std::byte*>(view), size};
}

bool Win32InstanceLock::AcquireSingleInstance(std::string_view name) {
  UniqueHandle mutex{::CreateMutexA(nullptr, TRUE, std::string(name).c_str())};
  // Read before any other call can overwrite the last error.
  const bool anotherCopyRuns = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (anotherCopyRuns) return false;
  heldMutexes_.push_back(std::move(mutex));
  return true;
}

}  // namespace wb::platform::win32
