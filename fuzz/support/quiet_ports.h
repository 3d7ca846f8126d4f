#pragma once
// Cheap in-process stand-ins for every port, for fuzz targets that feed one
// intake millions of times: nothing is recorded (memory stays flat), time
// advances only when slept, and every outside resource is absent unless a
// target supplies it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/invariant.h"
#include "platform/ports/os.h"

namespace wb::fuzz {

// What a driver's process exit becomes here: the target catches it and
// takes the next input.
struct ProcessEnded {
  int exitCode = 0;
};

class QuietEvent : public platform::Event {
 public:
  void Set() override { set_ = true; }
  void Reset() override { set_ = false; }
  bool Wait(uint32_t) override { return set_; }

 private:
  bool set_ = false;
};

class QuietClock : public platform::Clock {
 public:
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t ms) override {
    now += ms;
    if (whileAsleep) whileAsleep();
  }
  std::unique_ptr<platform::Event> CreateEvent(bool, bool initiallySet) override {
    auto event = std::make_unique<QuietEvent>();
    if (initiallySet) event->Set();
    return event;
  }
  uint32_t now = 0;
  // What the other threads do while the caller sleeps (e.g. a send tick).
  std::function<void()> whileAsleep;
};

// Formats nothing further; keeps the size of the last line so that the
// formatting itself is exercised and not optimized away.
class QuietDiagnostics : public platform::Diagnostics {
 public:
  void DebugLine(std::string_view text) override { lastLength = text.size(); }
  void StandardOutput(std::string_view text) override { lastLength = text.size(); }
  size_t lastLength = 0;
};

class QuietSignals : public platform::Sound, public platform::Notices {
 public:
  void Beep(uint32_t, uint32_t) override {}
  void MessageBox(std::string_view, std::string_view) override {}
};

class QuietPointer : public platform::Pointer, public platform::Power {
 public:
  void MouseEvent(uint32_t, int32_t, int32_t) override {}
  void SetThreadExecutionState(uint32_t) override {}
};

class QuietScreen : public platform::Screen {
 public:
  platform::ScreenSize PrimarySize() override { return size; }
  void DrawCircle(int32_t, int32_t, int32_t, uint32_t) override {}
  void RepaintAll() override {}
  platform::ScreenSize size{1024, 768};
};

class QuietWindows : public platform::Windows {
 public:
  platform::WindowId FindByTitle(std::string_view) override { return platform::kNoWindow; }
  intptr_t Send(platform::WindowId, uint32_t, uintptr_t, intptr_t) override { return 0; }
};

// Threads never start: the intakes under test run on the caller's thread.
class QuietThreads : public platform::Threads, public platform::ProcessExit {
 public:
  bool Start(std::string, std::function<void()>) override { return false; }
  [[noreturn]] void Exit(int exitCode) override { throw ProcessEnded{exitCode}; }
};

// One block of its own, handed out as the named block.
class QuietSharedMemory : public platform::SharedMemory, public platform::InstanceLock {
 public:
  explicit QuietSharedMemory(std::span<std::byte> block) : block_(block) {}
  platform::OpenedBlock OpenExisting(std::string_view, size_t) override {
    return {platform::OpenedBlock::Outcome::kMapped, block_};
  }
  std::span<std::byte> Create(std::string_view, size_t, uint32_t) override { return block_; }
  bool AcquireSingleInstance(std::string_view) override { return true; }

 private:
  std::span<std::byte> block_;
};

// No data files beside the programs.
class NoFiles : public platform::Files {
 public:
  std::unique_ptr<platform::ByteSource> OpenForReading(const std::string&) override { return nullptr; }
  bool IsWritable(const std::string&) override { return false; }
  std::string ModulePath() override { return "C:\\suite\\program.exe"; }
};

// No HID device; the USB device list is whatever the target sets.
class ListedDevices : public platform::HidBus, public platform::UsbDevices {
 public:
  std::vector<platform::HidDeviceEntry> Enumerate() override { return {}; }
  std::unique_ptr<platform::HidDevice> Open(const std::string&) override { return nullptr; }
  std::optional<std::vector<std::string>> PresentInstanceIds() override { return instanceIds; }
  std::optional<std::vector<std::string>> instanceIds;
};

// SerialPorts::Open shares its name with HidBus::Open, so it has a class of its own.
class NoSerialPorts : public platform::SerialPorts {
 public:
  std::unique_ptr<platform::SerialPort> Open(const std::string&) override { return nullptr; }
};

class QuietUiLoop : public platform::UiLoop {
 public:
  void RegisterHidDeviceNotices() override {}
  bool OpenClosingWindow(std::string_view) override { return false; }
  bool SetTimer(uint32_t, uint32_t) override { return true; }
  void KillTimer(uint32_t) override {}
  void Run(platform::UiHandler) override {}
  void Quit() override {}
};

class NoProcesses : public platform::Processes {
 public:
  std::optional<std::vector<platform::ProcessId>> ProcessIds(size_t) override {
    return std::vector<platform::ProcessId>{};
  }
  platform::ModulePathQuery FirstModulePath(platform::ProcessId) override { return {}; }
  bool Terminate(platform::ProcessId) override { return false; }
  platform::LaunchResult LaunchHidden(const std::string&) override { return {}; }
};

// Every port at once, for a program object that takes the whole Os.
struct QuietOs {
  explicit QuietOs(std::span<std::byte> block) : sharedMemory(block) {}

  QuietClock clock;
  QuietThreads threads;
  QuietDiagnostics diagnostics;
  QuietSignals signals;
  QuietPointer pointer;
  QuietScreen screen;
  QuietWindows windows;
  QuietSharedMemory sharedMemory;
  NoFiles files;
  ListedDevices devices;
  NoSerialPorts serialPorts;
  QuietUiLoop uiLoop;
  NoProcesses processes;
  platform::Os os{clock,   threads,      threads,      diagnostics, signals, signals,     pointer, pointer, screen,
                  windows, sharedMemory, sharedMemory, files,       devices, serialPorts, uiLoop,  devices, processes};
};

}  // namespace wb::fuzz
