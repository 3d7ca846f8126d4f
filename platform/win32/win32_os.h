#pragma once
// The Win32 implementation of every port, owned in one place per process.
//
// Only the port interfaces show here: a program shell may include
// <windows.h> before or after this header (its CreateEvent and MessageBox
// macros then rename the port members consistently within that file).
#include <memory>

#include "platform/ports/os.h"

namespace wb::platform::win32 {

class Win32UiLoop;

// Build one in the program's entry function and keep it until the process
// ends: the shared-block mappings and the single-instance mutexes live in it.
class Win32Os {
 public:
  Win32Os();
  ~Win32Os();
  Win32Os(const Win32Os&) = delete;
  Win32Os& operator=(const Win32Os&) = delete;

  Os& Ports();
  // The user-interface loop's window, for its title and About text.
  Win32UiLoop& UiLoopWindow();

 private:
  struct Implementations;
  std::unique_ptr<Implementations> implementations_;
};

}  // namespace wb::platform::win32
