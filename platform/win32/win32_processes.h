#pragma once
// Other processes: the process-status API, termination and the shell's launch.
#include "platform/ports/processes.h"

namespace wb::platform::win32 {

class Win32Processes final : public Processes {
 public:
  std::optional<std::vector<ProcessId>> ProcessIds(size_t capacity) override;
  ModulePathQuery FirstModulePath(ProcessId id) override;
  bool Terminate(ProcessId id) override;
  LaunchResult LaunchHidden(const std::string& path) override;
};

}  // namespace wb::platform::win32
