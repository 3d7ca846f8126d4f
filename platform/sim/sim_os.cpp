/*
 * Builds one simulated process on a SimMachine together with the port objects its program uses to
 * reach the operating system. SimOs asks the kernel for the process, then builds a Ports bundle
 * whose members share one ProcessContext naming the machine and process. Most ports either forward
 * to the machine or kernel, or record the program's action in the machine's journal with the
 * virtual time and process name. The Os aggregate given to the program holds references into
 * Ports, so Ports must outlive every thread that uses them, which is why the destructor calls the
 * kernel's Reap. Start runs the program's entry point on a simulated thread named "main".
 */
#include "platform/sim/sim_os.h"

#include <cstdlib>

#include "platform/sim/sim_ui_loop.h"
#include "sim/kernel/sim_event.h"

namespace wb::platform::sim {
namespace {

using Kind = JournalEntry::Kind;

// Shared by the small port classes: who they are and where they report.
struct ProcessContext {
  SimMachine& machine;
  SimProcess& process;

  Kernel& kernel() const { return machine.kernel(); }
  // Each journal entry carries up to three integers whose meaning depends on the kind: Beep stores
  // frequency and duration in a and b, MouseEvent stores flags, dx and dy, and DrawCircle stores
  // x, y and radius.
  void Record(Kind kind, std::string text, std::string detail = {}, int64_t a = 0, int64_t b = 0, int64_t c = 0) const {
    machine.journal().Add({kernel().Now(), process.Name(), kind, std::move(text), std::move(detail), a, b, c});
  }
};

// Wraps a kernel SimEvent, so Wait blocks in virtual time rather than real time; the manual-reset
// and initial-state flags pass through unchanged.
class SimEventPort final : public Event {
 public:
  SimEventPort(Kernel& kernel, bool manualReset, bool initiallySet) : event_(kernel, manualReset, initiallySet) {}
  void Set() override { event_.Set(); }
  void Reset() override { event_.Reset(); }
  bool Wait(uint32_t timeoutMs) override { return event_.Wait(timeoutMs); }

 private:
  wb::sim::SimEvent event_;
};

class SimClock final : public Clock {
 public:
  explicit SimClock(const ProcessContext& context) : context_(context) {}
  // The cast keeps only the low 32 bits of the virtual time, so a time of 2^32 + 5 reads as 5.
  uint32_t TickCount() override { return static_cast<uint32_t>(context_.kernel().Now()); }
  void Sleep(uint32_t ms) override { context_.kernel().Sleep(ms); }
  std::unique_ptr<Event> CreateEvent(bool manualReset, bool initiallySet) override {
    return std::make_unique<SimEventPort>(context_.kernel(), manualReset, initiallySet);
  }

 private:
  const ProcessContext& context_;
};

// One object fills both the Threads slot and the ProcessExit slot of Os, and both act on this
// context's process.
class SimThreads final : public Threads, public ProcessExit {
 public:
  explicit SimThreads(const ProcessContext& context) : context_(context) {}
  bool Start(std::string name, std::function<void()> body) override {
    context_.kernel().StartThread(context_.process, std::move(name), std::move(body));
    return true;
  }
  [[noreturn]] void Exit(int exitCode) override {
    context_.kernel().EndProcess(context_.process, exitCode);
    std::abort();  // only reached when called from another process's thread
  }

 private:
  const ProcessContext& context_;
};

class SimDiagnostics final : public Diagnostics {
 public:
  explicit SimDiagnostics(const ProcessContext& context) : context_(context) {}
  void DebugLine(std::string_view text) override { context_.Record(Kind::kDebugLine, std::string(text)); }
  void StandardOutput(std::string_view text) override { context_.Record(Kind::kStandardOutput, std::string(text)); }

 private:
  const ProcessContext& context_;
};

class SimSignals final : public Sound, public Notices {
 public:
  explicit SimSignals(const ProcessContext& context) : context_(context) {}
  void Beep(uint32_t frequencyHz, uint32_t durationMs) override {
    context_.Record(Kind::kBeep, {}, {}, frequencyHz, durationMs);
    context_.kernel().Sleep(durationMs);  // Beep blocks for its duration
  }
  void MessageBox(std::string_view text, std::string_view caption) override {
    context_.Record(Kind::kMessageBox, std::string(text), std::string(caption));
    // With the default delay of 0 the call returns at once; SimOs::SetMessageBoxDelay writes this
    // field through Ports.
    if (messageBoxDelay_ > 0) context_.kernel().Sleep(messageBoxDelay_);
  }
  uint32_t messageBoxDelay_ = 0;

 private:
  const ProcessContext& context_;
};

class SimInput final : public Pointer, public Power {
 public:
  explicit SimInput(const ProcessContext& context) : context_(context) {}
  void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) override {
    context_.Record(Kind::kMouseEvent, {}, {}, flags, dx, dy);
  }
  void SetThreadExecutionState(uint32_t flags) override { context_.Record(Kind::kExecutionState, {}, {}, flags); }

 private:
  const ProcessContext& context_;
};

class SimScreen final : public Screen {
 public:
  explicit SimScreen(const ProcessContext& context) : context_(context) {}
  ScreenSize PrimarySize() override { return context_.machine.Screen(); }
  void DrawCircle(int32_t x, int32_t y, int32_t radius, uint32_t colour) override {
    // The colour goes into the text detail as decimal digits, while the position and radius fill
    // the three integer fields.
    context_.Record(Kind::kCircle, {}, std::to_string(colour), x, y, radius);
  }
  void RepaintAll() override { context_.Record(Kind::kRepaint, {}); }

 private:
  const ProcessContext& context_;
};

class SimWindows final : public Windows {
 public:
  explicit SimWindows(const ProcessContext& context) : context_(context) {}
  WindowId FindByTitle(std::string_view title) override { return context_.machine.FindWindow(std::string(title)); }
  intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return context_.machine.SendMessage(window, message, wParam, lParam);
  }

 private:
  const ProcessContext& context_;
};

// Fills both the SharedMemory and InstanceLock slots; every call names the calling process to the
// machine, which keeps the named objects. Create ignores its third argument.
class SimNamedObjects final : public SharedMemory, public InstanceLock {
 public:
  explicit SimNamedObjects(const ProcessContext& context) : context_(context) {}
  OpenedBlock OpenExisting(std::string_view name, size_t size) override {
    return context_.machine.OpenSharedMemory(context_.process, std::string(name), size);
  }
  std::span<std::byte> Create(std::string_view name, size_t size, uint32_t) override {
    return context_.machine.CreateSharedMemory(context_.process, std::string(name), size);
  }
  bool AcquireSingleInstance(std::string_view name) override {
    return context_.machine.CreateMutexOwned(context_.process, std::string(name));
  }

 private:
  const ProcessContext& context_;
};

// The machine's file table, seen from one executable's directory.
class ProcessFiles final : public Files {
 public:
  // The module path is only stored and returned; OpenForReading and IsWritable pass paths to the
  // machine's table unchanged, so callers must build full paths themselves.
  ProcessFiles(SimFiles& files, std::string modulePath) : files_(files), modulePath_(std::move(modulePath)) {}
  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override { return files_.OpenForReading(path); }
  bool IsWritable(const std::string& path) override { return files_.IsWritable(path); }
  std::string ModulePath() override { return modulePath_; }

 private:
  SimFiles& files_;
  std::string modulePath_;
};

class SimUsbDevices final : public UsbDevices {
 public:
  explicit SimUsbDevices(const ProcessContext& context) : context_(context) {}
  std::optional<std::vector<std::string>> PresentInstanceIds() override { return context_.machine.UsbInstanceIds(); }

 private:
  const ProcessContext& context_;
};

class SimProcesses final : public Processes {
 public:
  explicit SimProcesses(const ProcessContext& context) : context_(context) {}
  std::optional<std::vector<ProcessId>> ProcessIds(size_t capacity) override {
    return context_.machine.ProcessIds(capacity);
  }
  ModulePathQuery FirstModulePath(ProcessId id) override { return context_.machine.FirstModulePath(id); }
  // The target process is always ended with exit code 0.
  bool Terminate(ProcessId id) override { return context_.machine.TerminateProcess(id, 0); }
  LaunchResult LaunchHidden(const std::string& path) override {
    const SimMachine::Started started = context_.machine.StartProgram(path);
    // Success means the machine returned a process object; the error code is passed along in both
    // cases.
    return {started.os != nullptr, started.errorCode};
  }

 private:
  const ProcessContext& context_;
};

}  // namespace

// Members initialise in declaration order, and context comes first so that every port's reference
// to it is valid when that port is built. Ports lives on the heap behind a unique_ptr, so those
// references stay valid for its whole life.
struct SimOs::Ports {
  Ports(SimMachine& machine, SimProcess& process, std::string modulePath)
      : context{machine, process},
        clock(context),
        threads(context),
        diagnostics(context),
        signals(context),
        input(context),
        screen(context),
        windows(context),
        namedObjects(context),
        files(machine.files(), std::move(modulePath)),
        uiLoop(machine, process),
        usbDevices(context),
        processes(context) {}

  ProcessContext context;
  SimClock clock;
  SimThreads threads;
  SimDiagnostics diagnostics;
  SimSignals signals;
  SimInput input;
  SimScreen screen;
  SimWindows windows;
  SimNamedObjects namedObjects;
  ProcessFiles files;
  SimUiLoop uiLoop;
  SimUsbDevices usbDevices;
  SimProcesses processes;
};

// The header declares machine_, process_, ports_ and os_ in that order, so process_ exists before
// Ports is built from it, and ports_ exists before os_ is built from it.
SimOs::SimOs(SimMachine& machine, std::string processName, std::string modulePath)
    : machine_(machine),
      process_(machine.kernel().CreateProcess(std::move(processName))),
      ports_(std::make_unique<Ports>(machine, process_, std::move(modulePath))) {
  // modulePath has already been moved into Ports, so the path is read back from the files port.
  machine.ListProcess(process_, ports_->files.ModulePath());
  Ports& p = *ports_;
  // Aggregate initialisation fills the Os slots in Os's member order. Some port objects appear
  // twice because each one serves two interfaces. The HID bus and serial ports belong to the
  // machine and are shared.
  os_ = std::make_unique<Os>(Os{p.clock, p.threads, p.threads, p.diagnostics, p.signals, p.signals, p.input, p.input,
                                p.screen, p.windows, p.namedObjects, p.namedObjects, p.files, machine.hidBus(),
                                machine.serialPorts(), p.uiLoop, p.usbDevices, p.processes});
}

// The ports die with this object, so the process's threads must stop first.
SimOs::~SimOs() { machine_.kernel().Reap(process_); }

void SimOs::Start(std::function<void(Os&)> main) {
  // The thread captures this, so the SimOs must stay alive until the process's threads have
  // stopped.
  machine_.kernel().StartThread(process_, "main", [this, main = std::move(main)] { main(*os_); });
}

SimUiLoop& SimOs::uiLoop() { return ports_->uiLoop; }

void SimOs::SetMessageBoxDelay(uint32_t ms) { ports_->signals.messageBoxDelay_ = ms; }

}  // namespace wb::platform::sim
