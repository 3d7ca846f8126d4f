/*
 * Binds one RealtimeProcess to a RealtimeMachine and implements every port an Os bundle holds.
 * Small classes in the anonymous namespace cover the clock, events, threads and in-memory file
 * reads. Each of them sends its blocking work through RealtimeProcess, so ending the process cuts
 * waits and sleeps short. RealtimeOs::Ports carries the remaining ports in one object: it answers
 * from the machine's named objects, windows, files and devices, or records debug lines, message
 * boxes and pointer moves into RealtimeOs under recordMutex_. The constructor builds the process,
 * UI loop and Ports before it assembles the Os, and Start runs the program's main with that Os on
 * the process's main thread.
 */
#include "platform/realtime/realtime_os.h"

#include <algorithm>
#include <cstring>

#include "platform/realtime/hidden_from_race_detector.h"

namespace wb::platform::realtime {
namespace {

using Milliseconds = std::chrono::milliseconds;

// The steady-clock time since `start` is truncated to whole milliseconds by duration_cast and then
// narrowed to 32 bits, so the count wraps after about 49.7 days.
uint32_t MsSince(TimePoint start) {
  return static_cast<uint32_t>(std::chrono::duration_cast<Milliseconds>(SteadyClock::now() - start).count());
}

// An auto-reset event clears the flag in the one Wait that sees it set. Set wakes every waiter,
// but only the first to retake mutex_ returns true; the others find the flag clear again and go
// back to waiting inside WaitUntil's loop.
class RealtimeEvent final : public Event {
 public:
  RealtimeEvent(RealtimeProcess& process, bool manualReset, bool initiallySet)
      : process_(process), manualReset_(manualReset), set_(initiallySet) {}
  void Set() override {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    // The flag is stored before the lock is released, so notifying afterwards loses no wake-up and
    // spares woken waiters from blocking at once on mutex_.
    wake_.notify_all();
  }
  void Reset() override {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool Wait(uint32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    std::optional<TimePoint> deadline;
    // Any value other than kInfinite becomes a deadline, zero included: Wait(0) checks the flag
    // once, because wait_until times out at once and WaitUntil then returns ready().
    if (timeoutMs != Clock::kInfinite) deadline = SteadyClock::now() + Milliseconds(timeoutMs);
    if (!process_.WaitUntil(lock, wake_, deadline, [this] { return set_; })) return false;
    // WaitUntil returns with the lock retaken, so the auto-reset clear happens in the same
    // critical section that saw the flag set.
    if (!manualReset_) set_ = false;
    return true;
  }

 private:
  RealtimeProcess& process_;
  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool set_;
};

// TickCount counts from the same `started` instant that RealtimeOs::Now uses, so tick values and
// debug-line stamps share one origin.
class SteadyClockPort final : public Clock {
 public:
  SteadyClockPort(RealtimeProcess& process, TimePoint started) : process_(process), started_(started) {}
  uint32_t TickCount() override { return MsSince(started_); }
  // Routed through the process, so a sleeping thread wakes and unwinds with ProcessEnded when the
  // process ends instead of running out the pause.
  void Sleep(uint32_t ms) override { process_.Sleep(Milliseconds(ms)); }
  std::unique_ptr<Event> CreateEvent(bool manualReset, bool initiallySet) override {
    return std::make_unique<RealtimeEvent>(process_, manualReset, initiallySet);
  }

 private:
  RealtimeProcess& process_;
  const TimePoint started_;
};

// Serves as both the Threads port and the ProcessExit port. Start reports true even after the
// process has ended, when Launch starts nothing.
class ThreadsPort final : public Threads, public ProcessExit {
 public:
  explicit ThreadsPort(RealtimeProcess& process) : process_(process) {}
  bool Start(std::string name, std::function<void()> body) override {
    process_.StartThread(std::move(name), std::move(body));
    return true;
  }
  // Ends the process and throws ProcessEnded out of the calling thread, which the thread body set
  // up by Launch catches.
  [[noreturn]] void Exit(int exitCode) override { process_.Exit(exitCode); }

 private:
  RealtimeProcess& process_;
};

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string contents) : contents_(std::move(contents)) {}
  size_t Read(char* buffer, size_t capacity) override {
    // Example: with 25 bytes of contents, reads with capacity 10 return 10, 10 and 5, and then 0
    // on every later call.
    const size_t n = std::min(capacity, contents_.size() - position_);
    std::memcpy(buffer, contents_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string contents_;
  size_t position_ = 0;
};

}  // namespace

// The ports that need no state beyond the process, the machine and the
// recordings kept by RealtimeOs.
class RealtimeOs::Ports final : public Diagnostics,
                                public Sound,
                                public Notices,
                                public Pointer,
                                public Power,
                                public Screen,
                                public Windows,
                                public SharedMemory,
                                public InstanceLock,
                                public Files,
                                public UsbDevices,
                                public Processes {
 public:
  // The sub-ports use owner.process_ and owner.started_, so RealtimeOs must construct those
  // members before ports_, as its declaration order does.
  Ports(RealtimeOs& owner, std::string modulePath)
      : owner_(owner),
        modulePath_(std::move(modulePath)),
        clock(owner.process_, owner.started_),
        threads(owner.process_),
        hidBus(owner),
        serialPorts(owner) {}
  ~Ports() override {
    // This runs after the RealtimeOs destructor has joined every thread, so no port call can be
    // adding a name to heldMutexes_ while it is released back to the machine.
    for (const std::string& name : heldMutexes_) owner_.machine_.ReleaseMutex(name);
  }

  void DebugLine(std::string_view text) override {
    // The timestamp and the text copy are made before the lock, which keeps the critical section
    // to one push_back. Lines from racing threads can therefore be stored slightly out of time
    // order.
    TimedLine line{owner_.Now(), std::string(text)};
    HiddenFromRaceDetector hidden;
    std::lock_guard lock(owner_.recordMutex_);
    owner_.lines_.push_back(std::move(line));
  }
  void StandardOutput(std::string_view) override {}

  // No tone is produced; only the duration is waited out, and ending the process cuts that wait
  // short.
  void Beep(uint32_t, uint32_t durationMs) override { owner_.process_.Sleep(Milliseconds(durationMs)); }
  // A person dismisses every box at once.
  void MessageBox(std::string_view text, std::string_view) override {
    std::string box(text);
    HiddenFromRaceDetector hidden;
    std::lock_guard lock(owner_.recordMutex_);
    owner_.boxes_.push_back(std::move(box));
  }

  // Only the count of pointer events is kept. Relaxed order is enough, because the count is read
  // on its own through MouseEvents.
  void MouseEvent(uint32_t, int32_t, int32_t) override { owner_.mouseEvents_.fetch_add(1, std::memory_order_relaxed); }
  void SetThreadExecutionState(uint32_t) override {}

  ScreenSize PrimarySize() override { return {1024, 768}; }
  void DrawCircle(int32_t, int32_t, int32_t, uint32_t) override {}
  void RepaintAll() override {}

  WindowId FindByTitle(std::string_view title) override { return owner_.machine_.FindWindow(title); }
  intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return owner_.machine_.SendMessage(window, message, wParam, lParam);
  }

  OpenedBlock OpenExisting(std::string_view name, size_t size) override {
    const std::span<std::byte> view = owner_.machine_.OpenBlock(name, size);
    // An empty span from the machine becomes a default-constructed OpenedBlock; any other view is
    // reported as kMapped.
    if (view.empty()) return {};
    return {OpenedBlock::Outcome::kMapped, view};
  }
  std::span<std::byte> Create(std::string_view name, size_t size, uint32_t) override {
    return owner_.machine_.CreateBlock(name, size);
  }
  bool AcquireSingleInstance(std::string_view name) override {
    // A name is recorded only when the machine grants it, so the destructor releases exactly the
    // names this program acquired.
    if (!owner_.machine_.AcquireMutex(name)) return false;
    std::lock_guard lock(owner_.recordMutex_);
    heldMutexes_.emplace_back(name);
    return true;
  }

  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override {
    std::optional<std::string> contents = owner_.machine_.File(path);
    if (!contents) return nullptr;
    // The reader owns its own string, so it is unaffected by whatever happens to the machine's
    // file after the open.
    return std::make_unique<StringSource>(std::move(*contents));
  }
  // Every file the machine knows counts as writable, and a missing one does not.
  bool IsWritable(const std::string& path) override { return owner_.machine_.File(path).has_value(); }
  std::string ModulePath() override { return modulePath_; }

  // Returns an empty list rather than nullopt: the query succeeds and finds no instances.
  std::optional<std::vector<std::string>> PresentInstanceIds() override { return std::vector<std::string>{}; }

  // The process ports see no other processes, terminate none and launch none, answering with empty
  // or default results.
  std::optional<std::vector<ProcessId>> ProcessIds(size_t) override { return std::vector<ProcessId>{}; }
  ModulePathQuery FirstModulePath(ProcessId) override { return {}; }
  bool Terminate(ProcessId) override { return false; }
  LaunchResult LaunchHidden(const std::string&) override { return {}; }

  // HidBus::Open and SerialPorts::Open share a name: a class each.
  class ProcessHidBus final : public HidBus {
   public:
    explicit ProcessHidBus(RealtimeOs& owner) : owner_(owner) {}
    std::vector<HidDeviceEntry> Enumerate() override {
      RealtimeHidDevices* devices = owner_.machine_.HidDevices();
      // When the machine has no HID devices, enumeration is empty and Open below returns null.
      return devices ? devices->Enumerate() : std::vector<HidDeviceEntry>{};
    }
    std::unique_ptr<HidDevice> Open(const std::string& path) override {
      RealtimeHidDevices* devices = owner_.machine_.HidDevices();
      return devices ? devices->Open(path, owner_.process_) : nullptr;
    }

   private:
    RealtimeOs& owner_;
  };
  class ProcessSerialPorts final : public SerialPorts {
   public:
    explicit ProcessSerialPorts(RealtimeOs& owner) : owner_(owner) {}
    std::unique_ptr<SerialPort> Open(const std::string& name) override {
      RealtimeSerialDevices* devices = owner_.machine_.SerialDevices();
      // When the machine has no serial devices, Open returns null.
      return devices ? devices->Open(name, owner_.process_) : nullptr;
    }

   private:
    RealtimeOs& owner_;
  };

 private:
  RealtimeOs& owner_;
  std::string modulePath_;
  std::vector<std::string> heldMutexes_;

 public:
  // These are public so the RealtimeOs constructor can pass each one to Os by reference. They are
  // declared after owner_ and so are built after it.
  SteadyClockPort clock;
  ThreadsPort threads;
  ProcessHidBus hidBus;
  ProcessSerialPorts serialPorts;
};

// uiLoop_ and ports_ are built from process_ in the initialiser list, which relies on process_
// being declared first. os_ is assembled in the body, once every port it refers to exists.
RealtimeOs::RealtimeOs(RealtimeMachine& machine, std::string name, std::string modulePath)
    : machine_(machine),
      process_(std::move(name)),
      uiLoop_(std::make_unique<RealtimeUiLoop>(machine, process_)),
      ports_(std::make_unique<Ports>(*this, std::move(modulePath))) {
  Ports& p = *ports_;
  // The Os aggregate takes references in its field order. Ports appears once for each of its
  // twelve interfaces, threads fills both the Threads and ProcessExit slots, and the UI loop fills
  // one.
  os_ = std::make_unique<Os>(
      Os{p.clock, p.threads, p.threads, p, p, p, p, p, p, p, p, p, p, p.hidBus, p.serialPorts, *uiLoop_, p, p});
}

// The threads go first: they use every port.
RealtimeOs::~RealtimeOs() { process_.EndAndJoin(-1); }

void RealtimeOs::Start(std::function<void(Os&)> main) {
  // Returning from `main` ends the process with exit code 0, through Launch's handling of the main
  // thread.
  process_.Start([this, main = std::move(main)] { main(*os_); });
}

std::vector<TimedLine> RealtimeOs::DebugLines() const {
  HiddenFromRaceDetector hidden;
  std::lock_guard lock(recordMutex_);
  // A copy taken under recordMutex_, so the caller can inspect it while program threads keep
  // appending.
  return lines_;
}

std::vector<std::string> RealtimeOs::MessageBoxes() const {
  HiddenFromRaceDetector hidden;
  std::lock_guard lock(recordMutex_);
  return boxes_;
}

// Milliseconds since this object was constructed, the same origin that TickCount and the
// debug-line stamps use.
uint32_t RealtimeOs::Now() const { return MsSince(started_); }

}  // namespace wb::platform::realtime
