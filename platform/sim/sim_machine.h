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
#include "platform/ports/screen.h"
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
    kBeep,        // a = frequency, b = duration
    kMessageBox,  // text, detail = caption
    kMouseEvent,  // a = flags, b = dx, c = dy
    kExecutionState,  // a = flags
    kCircle,      // a = x, b = y, c = radius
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

 private:
  mutable std::mutex mutex_;
  std::vector<JournalEntry> entries_;
  std::function<void(const JournalEntry&)> listener_;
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

  // Named shared memory, kept while any process holding it lives. A view
  // larger than the block cannot be mapped (empty), as on Windows.
  std::span<std::byte> OpenSharedMemory(SimProcess& process, const std::string& name, size_t size);
  std::span<std::byte> CreateSharedMemory(SimProcess& process, const std::string& name, size_t size);
  bool SharedMemoryExists(const std::string& name) const;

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
  std::map<uint64_t, DeviceChangeListener> deviceChangeListeners_;
  uint64_t nextListener_ = 1;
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
