#pragma once
// A simulated Windows PC: one desktop, one screen, named kernel objects, the
// files beside the programs and the devices on its buses, shared by every
// simulated process that runs on it. Everything the processes do that a
// person could see or hear goes into the journal, stamped with virtual time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ports/hid_bus.h"
#include "platform/ports/os.h"
#include "platform/ports/processes.h"
#include "platform/ports/screen.h"
#include "platform/ports/shared_memory.h"
#include "platform/ports/serial_ports.h"
#include "platform/ports/windows.h"
#include "platform/sim/sim_files.h"
#include "sim/kernel/kernel.h"

namespace wb::platform::sim {

using wb::sim::Kernel;
using wb::sim::SimProcess;
using wb::sim::VirtualTime;

struct JournalEntry {
  enum class Kind {
    kDebugLine,
    kStandardOutput,
    kBeep,            // a = frequency, b = duration
    kMessageBox,      // text, detail = caption
    kMouseEvent,      // a = flags, b = dx, c = dy
    kExecutionState,  // a = flags
    kCircle,          // a = x, b = y, c = radius
    kRepaint,
    kWindowMessage,  // text = window title, a = message, b = wParam, c = lParam
  };
  VirtualTime time;
  std::string process;
  Kind kind;
  std::string text;
  std::string detail;
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
};

class Journal {
 public:
  void Add(JournalEntry entry);
  std::vector<JournalEntry> Entries() const;
  std::vector<JournalEntry> OfKind(JournalEntry::Kind kind) const;
  // Debug lines of one process (all processes when empty).
  std::vector<std::string> DebugLines(const std::string& process = {}) const;
  // Called for every entry as it is added (a demo prints them).
  void SetListener(std::function<void(const JournalEntry&)> listener);
  size_t Size() const;
  // Drops the entries kept so far; a run of many virtual hours that checks
  // entries as they come (through the listener) stays small this way.
  void Forget();

 private:
  mutable std::mutex mutex_;
  std::vector<JournalEntry> entries_;
  std::function<void(const JournalEntry&)> listener_;
};

class SimOs;

// Callbacks that processes register, each dropped when its process ends.
// Notify calls them outside the lock, so a callback may register another.
template <typename Callback>
class ProcessListeners {
 public:
  void Add(Kernel& kernel, SimProcess& process, Callback callback) {
    std::lock_guard lock(mutex_);
    const uint64_t id = next_++;
    callbacks_.emplace(id, std::move(callback));
    kernel.OnProcessEnd(process, [this, id] {
      std::lock_guard lock(mutex_);
      callbacks_.erase(id);
    });
  }
  template <typename... Args>
  void Notify(Args... args) {
    std::vector<Callback> callbacks;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, callback] : callbacks_) callbacks.push_back(callback);
    }
    for (const Callback& callback : callbacks) callback(args...);
  }
  size_t Size() {
    std::lock_guard lock(mutex_);
    return callbacks_.size();
  }

 private:
  std::mutex mutex_;
  std::map<uint64_t, Callback> callbacks_;
  uint64_t next_ = 1;
};

// A top-level window of a simulated process.
using WindowProcedure = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

class SimMachine {
 public:
  SimMachine(Kernel& kernel, HidBus& hidBus, SerialPorts& serialPorts);
  // Switching the machine off ends every process still running on it.
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  Kernel& kernel() { return kernel_; }
  Journal& journal() { return journal_; }
  SimFiles& files() { return files_; }
  HidBus& hidBus() { return hidBus_; }
  SerialPorts& serialPorts() { return serialPorts_; }

  ScreenSize Screen() const;
  void SetScreen(ScreenSize size);

  // Named shared memory, kept while any process holding it lives.
  OpenedBlock OpenSharedMemory(SimProcess& process, const std::string& name, size_t size);
  std::span<std::byte> CreateSharedMemory(SimProcess& process, const std::string& name, size_t size);
  bool SharedMemoryExists(const std::string& name) const;
  // Every later MapViewOfFile fails (address space exhausted, say).
  void SetMapViewFails(bool fails);

  // Named mutexes: false when the name is taken.
  bool CreateMutexOwned(SimProcess& process, const std::string& name);

  // Windows by title; the window goes with its process.
  WindowId CreateWindow(SimProcess& process, const std::string& title, WindowProcedure procedure);
  void DestroyWindow(WindowId window);
  WindowId FindWindow(const std::string& title) const;
  intptr_t SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // WM_DEVICECHANGE to every window registered for device notices; the
  // registration goes with its process.
  using DeviceChangeListener = std::function<void(uint32_t eventCode, uint32_t deviceType)>;
  void AddDeviceChangeListener(SimProcess& process, DeviceChangeListener listener);
  void BroadcastDeviceChange(uint32_t eventCode, uint32_t deviceType);

  // WM_POWERBROADCAST to every running user-interface loop.
  using PowerListener = std::function<void(uint32_t eventCode)>;
  void AddPowerListener(SimProcess& process, PowerListener listener);
  void BroadcastPowerEvent(uint32_t eventCode);
  // The PC sleeps; on waking the system tells PBT_APMRESUMEAUTOMATIC, and
  // PBT_APMRESUMESUSPEND as well when a person woke it.
  void Suspend();
  void Resume(bool byUser);

  // --- the USB bus as the device manager lists it -------------------------
  using UsbDeviceHandle = uint64_t;
  // A device arrives with its instance identifier; every window registered
  // for notices hears DBT_DEVICEARRIVAL with `noticeDeviceType` (a HID
  // interface, or a port for a USB-to-serial bridge).
  UsbDeviceHandle PlugUsbDevice(std::string instanceId, uint32_t noticeDeviceType);
  // It leaves the list; DBT_DEVICEREMOVECOMPLETE follows unless the notice
  // is to be lost.
  void UnplugUsbDevice(UsbDeviceHandle device, bool announce = true);
  // nullopt while the device set cannot be had.
  std::optional<std::vector<std::string>> UsbInstanceIds() const;
  void SetUsbDeviceSetFails(bool fails);

  // What the machine holds for its processes, for long runs to watch.
  struct HeldObjects {
    size_t sharedBlocks = 0;
    int sharedBlockHolders = 0;  // mapped views over all blocks
    size_t mutexes = 0;
    size_t windows = 0;
    size_t deviceNoticeListeners = 0;
    size_t powerListeners = 0;
    size_t listedProcesses = 0;
    bool operator==(const HeldObjects&) const = default;
  };
  HeldObjects Held();

  // --- processes and programs ----------------------------------------------
  // How far another process lets itself be inspected and ended.
  enum class ProcessAccess { kFull, kCannotOpen, kNoModules, kPathFails, kCannotTerminate };
  // Makes the process visible in the process list with its executable's
  // path (SimOs does this for every process it runs).
  void ListProcess(SimProcess& process, std::string modulePath);
  // A running process with no threads of interest (a service, an editor).
  ProcessId AddBackgroundProcess(std::string modulePath);
  void SetProcessAccess(ProcessId id, ProcessAccess access, uint32_t pathErrorCode = 299);
  // Ids of the living listed processes in start order, at most `capacity`;
  // nullopt while listing fails.
  std::optional<std::vector<ProcessId>> ProcessIds(size_t capacity) const;
  void SetProcessListFails(bool fails);
  ModulePathQuery FirstModulePath(ProcessId id) const;
  // Ends the process with the exit code; its threads unwind, its named
  // objects, windows and blocks are released. From a test or another process.
  bool TerminateProcess(ProcessId id, int exitCode);

  // An executable on the disk, bound to the code that runs when it starts.
  void InstallProgram(std::string path, std::function<void(Os&)> main);
  // Starting the installed program fails with this Windows error (0: starts).
  void SetLaunchError(const std::string& path, uint32_t errorCode);
  // Starts an installed program as a new process named after its file (as
  // ShellExecuteEx would, from a test or another process); null with the
  // error code when it cannot start.
  struct Started {
    SimOs* os = nullptr;
    uint32_t errorCode = 0;
  };
  Started StartProgram(const std::string& path);
  // The living process started from `path` most recently, if any.
  SimOs* RunningProgram(const std::string& path);
  // Lets the programs that have ended go (their processes stay known to the
  // kernel); from the test's thread, never from a simulated one.
  void ForgetEndedPrograms();

 private:
  struct Block {
    std::shared_ptr<std::vector<std::byte>> memory;  // 64-byte aligned start
    std::byte* start = nullptr;
    size_t size = 0;
    int holders = 0;
  };
  struct Window {
    std::string title;
    SimProcess* owner;
    WindowProcedure procedure;
  };

  std::span<std::byte> Hold(SimProcess& process, const std::string& name);

  Kernel& kernel_;
  HidBus& hidBus_;
  SerialPorts& serialPorts_;
  Journal journal_;
  SimFiles files_;
  mutable std::mutex mutex_;
  ScreenSize screen_{1024, 768};
  std::map<std::string, Block> blocks_;
  std::map<std::string, SimProcess*> mutexes_;
  std::map<WindowId, Window> windows_;
  WindowId nextWindow_ = 0x10010;
  ProcessListeners<DeviceChangeListener> deviceChangeListeners_;
  ProcessListeners<PowerListener> powerListeners_;
  bool mapViewFails_ = false;

  struct UsbDevice {
    UsbDeviceHandle handle;
    std::string instanceId;
    uint32_t noticeDeviceType;
  };
  std::vector<UsbDevice> usbDevices_;
  UsbDeviceHandle nextUsbDevice_ = 1;
  bool usbDeviceSetFails_ = false;

  struct ListedProcess {
    SimProcess* process;
    std::string modulePath;
    ProcessAccess access = ProcessAccess::kFull;
    uint32_t pathErrorCode = 0;
  };
  std::map<ProcessId, ListedProcess> processes_;
  bool processListFails_ = false;
  struct Program {
    std::function<void(Os&)> main;
    uint32_t launchError = 0;
  };
  std::map<std::string, Program> programs_;
  // Last, so that started processes unwind while the machine is whole.
  std::vector<std::unique_ptr<SimOs>> started_;
};

// A bus with nothing plugged in, for machines without a receiver.
class EmptyHidBus final : public HidBus {
 public:
  std::vector<HidDeviceEntry> Enumerate() override { return {}; }
  std::unique_ptr<HidDevice> Open(const std::string&) override { return nullptr; }
};

class NoSerialPorts final : public SerialPorts {
 public:
  std::unique_ptr<SerialPort> Open(const std::string&) override { return nullptr; }
};

}  // namespace wb::platform::sim
