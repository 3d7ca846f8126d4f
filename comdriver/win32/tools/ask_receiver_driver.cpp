// ask_receiver_driver.exe: asks as an outside program would whether a
// receiver driver runs: message 3031 to the window titled "Marlet_Receiver",
// then the event "Response_Signal" must be signalled. Exit code 0 when it is;
// 1 when there is no such window, 2 when the event is missing or not set.
// Used by the Wine check of ZelvoCom.exe.
#include <cstdio>

#include "platform/win32/win32_api.h"
#include "platform/win32/win32_handles.h"
#include "shared/shared_block.h"

int main() {
  namespace names = wb::shared::names;
  const HWND window = ::FindWindowA(nullptr, names::kSerialMessageWindowTitle);
  if (!window) {
    std::printf("no window \"%s\"\n", names::kSerialMessageWindowTitle);
    return 1;
  }
  // SendMessage returns once the driver's window has handled it.
  ::SendMessageA(window, wb::shared::kResponseSignalMessage, 0, 0);
  const wb::platform::win32::UniqueHandle event{
      ::OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, names::kResponseEvent)};
  const bool signalled = event && ::WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
  // The asker resets it, as the driver leaves that to whoever waits.
  if (event) ::ResetEvent(event.Get());
  std::printf("\"%s\" %s\n", names::kResponseEvent, signalled ? "signalled" : "not signalled");
  return signalled ? 0 : 2;
}
