#pragma once
// Detached threads and the end of the process.
#include "platform/ports/threads.h"

namespace wb::platform::win32 {

class Win32Threads final : public Threads {
 public:
  bool Start(std::string name, std::function<void()> body) override;
};

class Win32ProcessExit final : public ProcessExit {
 public:
  [[noreturn]] void Exit(int exitCode) override;
};

}  // namespace wb::platform::win32
