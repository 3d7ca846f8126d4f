#include "platform/win32/win32_os.h"

namespace wb::platform::win32 {

Win32Os::Win32Os()
    : ports_{clock_,  threads_, processExit_,  diagnostics_,  sound_, notices_, pointer_,    power_,
             screen_, windows_, sharedMemory_, instanceLock_, files_, hidBus_,  serialPorts_} {}

}  // namespace wb::platform::win32
