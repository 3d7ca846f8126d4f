// zelvocom: the serial whiteboard driver on Linux. The engine runs on the
// main thread; the message window "Marlet_Receiver" runs on its own thread
// and answers 3031 by posting the session's named semaphore
// "Response_Signal", as the Windows program sets its named event.
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>

#include "comdriver/serial_driver.h"
#include "platform/linux/linux_names.h"
#include "platform/linux/linux_os.h"
#include "platform/linux/linux_windows.h"
#include "shared/shared_block.h"

namespace {

using namespace wb::platform::linuxos;

void MessageWindow(const std::string& suiteFolder, const std::string& runtimeFolder) {
  const std::unique_ptr<WindowServer> window =
      WindowServer::Open(suiteFolder, wb::shared::names::kSerialMessageWindowTitle);
  if (!window) return;
  sem_t* signal = SEM_FAILED;
  const auto handler = [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message != wb::shared::kResponseSignalMessage) return 0;
    // Made on the first request and kept: an asker that opens it later still finds it set.
    if (signal == SEM_FAILED) {
      const std::string name = SessionObjectName(runtimeFolder, wb::shared::names::kResponseEvent);
      signal = ::sem_open(name.c_str(), O_CREAT, 0600, 0);
    }
    int value = 0;
    if (signal != SEM_FAILED && ::sem_getvalue(signal, &value) == 0 && value == 0) ::sem_post(signal);
    return 0;
  };
  for (;;) {
    pollfd wait{window->Fd(), POLLIN, 0};
    if (::poll(&wait, 1, -1) > 0) window->ServeOne(handler);
  }
}

}  // namespace

int main() {
  // Lives until the process ends: the lock and the block's view are in it.
  LinuxOs os("zelvocom");
  const std::string suiteFolder = os.SuiteFolder();
  const std::string runtimeFolder = os.RuntimeFolder();
  wb::comdriver::SerialDriver driver(os.Ports(),
                                     [suiteFolder, runtimeFolder] { MessageWindow(suiteFolder, runtimeFolder); });
  return driver.Main();
}
