// zelvohid: the USB whiteboard driver on Linux. Its logic runs on the Linux
// ports; SIGTERM and SIGINT stop it as the dialog's cancel does.
#include "hiddriver/usb_driver.h"
#include "platform/linux/linux_os.h"
#include "platform/linux/linux_ui_loop.h"

int main() {
  wb::platform::linuxos::LinuxOs os("zelvohid");
  os.UiLoop().CloseOnTerminationSignals();
  return wb::hiddriver::RunUsbDriver(os.Ports());
}
