#include "platform/linux/linux_os.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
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

#ifdef WB_LINUX_LOOPBACK
// The loopback build (tests only) can keep every pointer call in a file
// named by WB_POINTER_JOURNAL, as "ms flags dx dy name" lines like the
// corpus's traces, before passing it on.
class JournalPointer final : public Pointer {
 public:
  JournalPointer(Pointer& inner, std::FILE* file) : inner_(inner), file_(file) {}
  void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) override {
    {
      std::lock_guard lock(mutex_);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
      std::fprintf(file_, "%lld %04X %d %d %s\n", static_cast<long long>(ms.count()), flags, dx, dy, Name(flags));
      std::fflush(file_);
    }
    inner_.MouseEvent(flags, dx, dy);
  }

 private:
  static const char* Name(uint32_t flags) {
    if (flags & kMouseMove) return "move";
    if (flags & kMouseLeftDown) return "left-down";
    if (flags & kMouseLeftUp) return "left-up";
    if (flags & kMouseRightDown) return "right-down";
    if (flags & kMouseRightUp) return "right-up";
    return "other";
  }
  Pointer& inner_;
  std::FILE* file_;
  std::mutex mutex_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
#endif

std::unique_ptr<Pointer> MakePointerJournal([[maybe_unused]] Pointer& pointer) {
#ifdef WB_LINUX_LOOPBACK
  const char* path = std::getenv("WB_POINTER_JOURNAL");
  if (path == nullptr || path[0] == '\0') return nullptr;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return nullptr;
  return std::make_unique<JournalPointer>(pointer, file);
#else
  return nullptr;
#endif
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
  std::unique_ptr<Pointer> pointerJournal = MakePointerJournal(pointer);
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
  Os ports{clock,
           threads,
           processExit,
           diagnostics,
           sound,
           notices,
           pointerJournal ? *pointerJournal : pointer,
           power,
           screen,
           windows,
           sharedMemory,
           instanceLock,
           files,
           *hidBus,
           serialPorts,
           uiLoop,
           *usbDevices,
           processes};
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
