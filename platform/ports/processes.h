#pragma once
// Other processes on the desktop: listing them, finding their executables,
// ending them, and starting programs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wb::platform {

using ProcessId = uint32_t;

// What asking for a process's first module path (the executable) gave.
struct ModulePathQuery {
  enum class Outcome {
    kFound,       // `path` holds the executable's full path
    kCannotOpen,  // the process cannot be opened for query + read (system or foreign process)
    kNoModules,   // its module list cannot be read (still starting, or another bitness)
    kPathFailed,  // the path of its first module cannot be read; `errorCode` says why
  };
  Outcome outcome = Outcome::kCannotOpen;
  std::string path;
  uint32_t errorCode = 0;  // GetLastError of the failed path query
};

// Result of starting a program.
struct LaunchResult {
  bool started = false;
  uint32_t errorCode = 0;  // GetLastError when not started
};

class Processes {
 public:
  virtual ~Processes() = default;
  // The ids of running processes, at most `capacity` of them, in the
  // system's order (EnumProcesses). A list that fills `capacity` may have
  // been cut short: ask again with more room. nullopt when the call fails.
  virtual std::optional<std::vector<ProcessId>> ProcessIds(size_t capacity) = 0;
  // The full path of the process's first module, 8-bit, backslashes.
  virtual ModulePathQuery FirstModulePath(ProcessId id) = 0;
  // Opens the process with all access and terminates it with exit code 0;
  // false when either step fails.
  virtual bool Terminate(ProcessId id) = 0;
  // Starts the program at `path` (full path) with no parameters, hidden,
  // without waiting for it.
  virtual LaunchResult LaunchHidden(const std::string& path) = 0;
};

}  // namespace wb::platform
