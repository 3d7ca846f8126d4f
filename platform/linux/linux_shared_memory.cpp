/*
 * Maps named POSIX shared-memory objects and takes single-instance locks on files. OpenExisting
 * and Create both resolve the name through SessionObjectName, check or set the object's size with
 * fstat and ftruncate, and then hand the descriptor to MapShared. Remove unlinks the name, so the
 * next Create starts a fresh object. FlockInstanceLock keeps each locked descriptor open in held_,
 * and that open descriptor is what holds the lock.
 */
#include "platform/linux/linux_shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_names.h"

namespace wb::platform::linuxos {
namespace {

// Takes ownership of `fd` and closes it in every case, because a mapping stays valid after its
// descriptor is closed. A failed mmap, including one with a size of 0, gives an empty span.
std::span<std::byte> MapShared(int fd, size_t size) {
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return {};
  return {static_cast<std::byte*>(view), size};
}

}  // namespace

OpenedBlock PosixSharedMemory::OpenExisting(std::string_view name, size_t size) {
  const std::string object = SessionObjectName(runtimeDirectory_, name);
  const int fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return {OpenedBlock::Outcome::kNoMapping, {}};
  struct stat status {};
  // A larger object is fine: only its first `size` bytes are mapped. For example, an 8192-byte
  // object opened with 4096 gives a 4096-byte view.
  if (::fstat(fd, &status) != 0 || static_cast<size_t>(status.st_size) < size) {
    ::close(fd);
    return {OpenedBlock::Outcome::kNoView, {}};
  }
  const std::span<std::byte> view = MapShared(fd, size);
  if (view.empty()) return {OpenedBlock::Outcome::kNoView, {}};
  return {OpenedBlock::Outcome::kMapped, view};
}

std::span<std::byte> PosixSharedMemory::Create(std::string_view name, size_t size, uint32_t) {
  const std::string object = SessionObjectName(runtimeDirectory_, name);
  // Without O_EXCL this also opens an object that already exists. The 0600 mode applies only when
  // the object is created.
  const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  // A new object is empty: it grows to the size, zero-filled. An existing
  // one (another program made it) is opened as it is, grown if it is short.
  struct stat status {};
  // The object is grown only, never shrunk. An existing 8192-byte object asked for as 4096 stays
  // 8192 bytes, and only 4096 of them are mapped.
  if (::fstat(fd, &status) != 0 ||
      (static_cast<size_t>(status.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    ::close(fd);
    return {};
  }
  return MapShared(fd, size);
}

bool PosixSharedMemory::Remove(std::string_view name) {
  return ::shm_unlink(SessionObjectName(runtimeDirectory_, name).c_str()) == 0;
}

bool FlockInstanceLock::AcquireSingleInstance(std::string_view name) {
  const std::string path = folder_ + "/" + std::string(name) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a lock already held elsewhere fail at once rather than wait. flock locks belong
  // to the open file description, so a second call for the same name in this process also fails.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Closing this descriptor would release the lock, so it stays in held_.
  held_.push_back(fd);
  return true;
}

}  // namespace wb::platform::linuxos
