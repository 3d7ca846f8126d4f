#pragma once
// Threads and the end of the process.
#include <cstdint>
#include <functional>
#include <string>

namespace wb::platform {

class Threads {
 public:
  virtual ~Threads() = default;
  // Starts a detached thread; the name shows in traces and logs only.
  // Returns false when the thread could not be created.
  virtual bool Start(std::string name, std::function<void()> body) = 0;
};

// Ending the process is a port so that a simulated process can end while the
// test that hosts it goes on.
class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  [[noreturn]] virtual void Exit(int exitCode) = 0;
};

}  // namespace wb::platform
