#pragma once
// The Linux implementation of every port, owned in one place per process.
// Build one in main() before any thread starts and keep it until the
// process ends: the single-instance locks and the block's view live in it.
#include <memory>
#include <string>

#include "platform/ports/os.h"

namespace wb::platform::linuxos {

class LinuxUiLoop;
class PosixSharedMemory;

class LinuxOs {
 public:
  // `programName` prefixes the debug lines ("zelvohid").
  explicit LinuxOs(std::string programName);
  ~LinuxOs();
  LinuxOs(const LinuxOs&) = delete;
  LinuxOs& operator=(const LinuxOs&) = delete;

  Os& Ports();
  LinuxUiLoop& UiLoop();
  PosixSharedMemory& SharedMemory();
  // Where this session's window sockets and locks are.
  const std::string& SuiteFolder() const;
  const std::string& RuntimeFolder() const;

 private:
  struct Implementations;
  std::unique_ptr<Implementations> implementations_;
};

}  // namespace wb::platform::linuxos
