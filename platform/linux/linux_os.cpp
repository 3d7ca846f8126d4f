#include "platform/linux/linux_os.h"

#include <csignal>
#include <cstdlib>

#include "platform/linux/linux_basic_ports.h"
#include "platform/linux/linux_hardware.h"
#include "platform/linux/linux_names.h"
#include "platform/linux/linux_pointer.h"
#include "platform/linux/linux_processes.h"
#include "platform/linux/linux_screen.h"
#include "platform/linux/linux_serial_ports.h"
#include "platform/linux/linux_shared_memory.h"
#include "platform/linux/linux_ui_loop.h"
#include "platform/linux/linux_windows.h"
#include "platform/linux/linux_x11.h"

namespace wb::platform::linuxos {
namespace {

// Where "//./comN" finds its device nodes. The loopback build (tests only)
// lets a test name a folder of its own, whose ttyUSB0 links to a pty.
std::string SerialDeviceRoot() {
#ifdef WB_LINUX_LOOPBACK
  if (const char* root = std::getenv("WB_SERIAL_DEVICE_ROOT"); root != nullptr && root[0] == '/') return root;
#endif
  return "/dev";
}

}  // namespace

struct LinuxOs::Implementations {
  explicit Implementations(std::string programName) : diagnostics(std::move(programName)) {}

  std::string runtimeFolder = RuntimeDirectory();
  std::string suiteFolder = SuiteDirectory();
  LinuxClock clock;
  LinuxThreads threads;
  LinuxProcessExit processExit;
  LinuxDiagnostics diagnostics;
  LinuxSound sound;
  LinuxNotices notices{diagnostics};
  X11Display x11;
  LinuxScreen screen{x11};
  LinuxPointer pointer{x11, screen};
  LinuxPower power;
  SocketWindows windows{suiteFolder};
  PosixSharedMemory sharedMemory{runtimeFolder};
  FlockInstanceLock instanceLock{suiteFolder};
  LinuxFiles files;
  // The USB hardware: hidraw and sysfs, or (in the loopback build) the receiver server's.
  std::unique_ptr<HidBus> hidBus = MakeHidBus();
  TermiosSerialPorts serialPorts{SerialDeviceRoot()};
  LinuxUiLoop uiLoop{suiteFolder, &MakeDeviceNoticeSource};
  std::unique_ptr<UsbDevices> usbDevices = MakeUsbDevices();
  ProcProcesses processes{runtimeFolder};
  // Refers to the members above, so it comes last.
  Os ports{clock,   threads,      processExit,  diagnostics, sound,   notices,     pointer, power,       screen,
           windows, sharedMemory, instanceLock, files,       *hidBus, serialPorts, uiLoop,  *usbDevices, processes};
};

LinuxOs::LinuxOs(std::string programName)
    : implementations_(std::make_unique<Implementations>(std::move(programName))) {
  // A Windows program without a console loses its standard output quietly;
  // here a reader that went away (a closed pipe) must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
}

LinuxOs::~LinuxOs() = default;

Os& LinuxOs::Ports() { return implementations_->ports; }
LinuxUiLoop& LinuxOs::UiLoop() { return implementations_->uiLoop; }
PosixSharedMemory& LinuxOs::SharedMemory() { return implementations_->sharedMemory; }
const std::string& LinuxOs::SuiteFolder() const { return implementations_->suiteFolder; }
const std::string& LinuxOs::RuntimeFolder() const { return implementations_->runtimeFolder; }

}  // namespace wb::platform::linuxos
