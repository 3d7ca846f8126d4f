// zelvo: the supervisor on Linux. Its logic runs on the Linux ports; SIGTERM
// and SIGINT close it as WM_CLOSE to "ZelvoMarlet" does (the running driver
// ends with it).
#include "platform/linux/linux_os.h"
#include "platform/linux/linux_ui_loop.h"
#include "supervisor/supervisor.h"

int main() {
  wb::platform::linuxos::LinuxOs os("zelvo");
  os.UiLoop().CloseOnTerminationSignals();
  return wb::supervisor::RunSupervisor(os.Ports());
}
