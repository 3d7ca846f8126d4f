#pragma once
// The process table from /proc; programs started with posix_spawn.
//
// The desktop of a session is the processes of its runtime directory: a
// process whose environment names another XDG_RUNTIME_DIR (another user,
// another login, another test run), or whose environment cannot be read,
// counts as one that cannot be opened, as Windows refuses a standard user
// another session's processes. Paths are given in the core's form
// (PortPathOf), and "ZelvoHID.exe" starts the zelvohid beside it.
#include <string>

#include "platform/ports/processes.h"

namespace wb::platform::linuxos {

class ProcProcesses final : public Processes {
 public:
  ProcProcesses(std::string runtimeDirectory, std::string procRoot = "/proc")
      : runtimeDirectory_(std::move(runtimeDirectory)), procRoot_(std::move(procRoot)) {}
  std::optional<std::vector<ProcessId>> ProcessIds(size_t capacity) override;
  ModulePathQuery FirstModulePath(ProcessId id) override;
  // SIGKILL, as TerminateProcess ends a program without asking it.
  bool Terminate(ProcessId id) override;
  // Standard input from /dev/null, standard output and error both to our
  // standard error (the journal under systemd); children are reaped by the
  // system (SIGCHLD ignored here, default in the child).
  LaunchResult LaunchHidden(const std::string& path) override;

 private:
  bool InThisSession(ProcessId id);

  std::string runtimeDirectory_;
  std::string procRoot_;
};

}  // namespace wb::platform::linuxos
