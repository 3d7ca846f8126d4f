#pragma once
// The Win32 implementation of every port, owned in one place per process.
#include "platform/ports/os.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_diagnostics.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_hid_bus.h"
#include "platform/win32/win32_pointer.h"
#include "platform/win32/win32_screen.h"
#include "platform/win32/win32_serial_ports.h"
#include "platform/win32/win32_shared_memory.h"
#include "platform/win32/win32_threads.h"
#include "platform/win32/win32_user_signals.h"
#include "platform/win32/win32_windows.h"

namespace wb::platform::win32 {

// Build one in the program's entry function and keep it until the process
// ends: the shared-block mappings and the single-instance mutexes live in it.
class Win32Os {
 public:
  Win32Os();
  Win32Os(const Win32Os&) = delete;
  Win32Os& operator=(const Win32Os&) = delete;

  Os& Ports() { return ports_; }

 private:
  Win32Clock clock_;
  Win32Threads threads_;
  Win32ProcessExit processExit_;
  Win32Diagnostics diagnostics_;
  Win32Sound sound_;
  Win32Notices notices_;
  Win32Pointer pointer_;
  Win32Power power_;
  Win32Screen screen_;
  Win32Windows windows_;
  Win32SharedMemory sharedMemory_;
  Win32InstanceLock instanceLock_;
  Win32Files files_;
  Win32HidBus hidBus_;
  Win32SerialPorts serialPorts_;
  Os ports_;  // refers to the members above, so it comes last
};

}  // namespace wb::platform::win32
