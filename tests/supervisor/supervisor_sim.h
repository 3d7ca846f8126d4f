#pragma once
// A simulated PC for the supervisor: the tray-like block holder, USB devices
// the test plugs in, and driver programs installed beside Zelvo. The stand-in
// drivers only write `preMode` and the heartbeat byte, as the test tells them;
// the real drivers run in the end-to-end test.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "supervisor/supervisor.h"
#include "tests/support/driver_sim_fixture.h"

namespace wb::supervisor::testing {

using drivers::testing::SimMachine;
using drivers::testing::SimOs;
using drivers::testing::VirtualTime;
using lines::StartCaller;

constexpr const char* kSupervisorPath = "C:\\Program Files\\Board\\Zelvo.exe";
constexpr const char* kUsbDriverPath = "C:\\Program Files\\Board\\ZelvoHID.exe";
constexpr const char* kSerialDriverPath = "C:\\Program Files\\Board\\ZelvoCom.exe";

// Device instance identifiers as the device manager shows them.
constexpr const char* kNewMarletId = "USB\\VID_2246&PID_0001\\7&2C1F0A&0&1";
constexpr const char* kOldHidId = "USB\\VID_10C4&PID_0001\\6&1A2B3C4&0&2";
constexpr const char* kEpsonId = "USB\\VID_04B8&PID_0316\\5&3F0C21&0&4";
constexpr const char* kBridgeId = "USB\\VID_10C4&PID_EA60\\0001";
constexpr const char* kMouseId = "USB\\VID_046D&PID_C077\\5&2A1B3C&0&3";
// A USB-to-serial bridge announces its COM port (DBT_DEVTYP_PORT).
constexpr uint32_t kDeviceTypePort = 3;

// What a stand-in driver does once started.
struct FakeDriver {
  int32_t reachesPreMode = 9;  // written 1000 ms after the start; 1 until then
  bool beats = true;           // rewrites the heartbeat byte every 20 ms
};

struct DriverStart {
  VirtualTime at;
  DriverKind kind;
  bool operator==(const DriverStart&) const = default;
};
inline void PrintTo(const DriverStart& start, std::ostream* out) {
  *out << ProgramName(start.kind) << " at " << start.at;
}

class SupervisorSim : public drivers::testing::DriverSim {
 protected:
  SupervisorSim() : DriverSim("Zelvo", kSupervisorPath) {}
  // Every process ends while the stand-ins' scripts are alive.
  void TearDown() override {
    DriverSim::TearDown();
    kernel.Shutdown();
  }

  static const char* PathOf(DriverKind kind) {
    return kind == DriverKind::kSerial ? kSerialDriverPath : kUsbDriverPath;
  }
  FakeDriver& Fake(DriverKind kind) { return kind == DriverKind::kSerial ? fakeSerial : fakeUsb; }

  void InstallFakeDrivers() {
    for (const DriverKind kind : {DriverKind::kSerial, DriverKind::kUsb}) {
      machine.InstallProgram(PathOf(kind), [this, kind](platform::Os& os) { RunFakeDriver(os, kind); });
    }
  }

  // The supervisor as RunSupervisor runs it, kept here for inspection.
  void StartSupervisor() {
    StartDriverProcess([this](platform::Os& os) {
      if (!os.instanceLock.AcquireSingleInstance(shared::names::kSupervisorMutex)) return;
      supervisor.emplace(os);
      supervisor->Initialise();
      supervisor->Run();
    });
    kernel.RunFor(1);
  }

  SimMachine::UsbDeviceHandle PlugHid(const std::string& id = kNewMarletId) {
    return machine.PlugUsbDevice(id, platform::kDeviceTypeInterface);
  }
  SimMachine::UsbDeviceHandle PlugBridge() { return machine.PlugUsbDevice(kBridgeId, kDeviceTypePort); }

  // A driver started outside the supervisor (left from an earlier run, say).
  SimOs* StartFromOutside(DriverKind kind) { return machine.StartProgram(PathOf(kind)).os; }
  SimOs* Running(DriverKind kind) { return machine.RunningProgram(PathOf(kind)); }
  void KillFromOutside(DriverKind kind) {
    ASSERT_NE(Running(kind), nullptr);
    machine.TerminateProcess(Running(kind)->process().Id(), 1);
  }

  std::vector<VirtualTime> TimesLogged(const std::string& line) {
    std::vector<VirtualTime> times;
    for (const auto& entry : machine.journal().OfKind(drivers::testing::JournalEntry::Kind::kDebugLine)) {
      if (entry.process == "Zelvo" && entry.text == line) times.push_back(entry.time);
    }
    return times;
  }
  std::vector<std::string> LogBetween(VirtualTime from, VirtualTime to) {
    std::vector<std::string> lines;
    for (const auto& entry : machine.journal().OfKind(drivers::testing::JournalEntry::Kind::kDebugLine)) {
      if (entry.process == "Zelvo" && entry.time >= from && entry.time < to) lines.push_back(entry.text);
    }
    return lines;
  }
  std::vector<DriverStart> StartsSince(VirtualTime from) {
    std::vector<DriverStart> since;
    for (const DriverStart& start : starts) {
      if (start.at >= from) since.push_back(start);
    }
    return since;
  }
  int32_t PreMode() { return block_->PreModeValue(); }

  FakeDriver fakeUsb;
  FakeDriver fakeSerial;
  std::vector<DriverStart> starts;
  std::vector<int32_t> preModeAtStarts;  // what each stand-in found in the block
  std::optional<Supervisor> supervisor;

 private:
  void RunFakeDriver(platform::Os& os, DriverKind kind) {
    starts.push_back({kernel.Now(), kind});
    const std::span<std::byte> memory = os.sharedMemory.Open(shared::kBlockName, shared::kBlockSize);
    if (memory.empty()) return;
    shared::SharedBlock block(memory);
    preModeAtStarts.push_back(block.PreModeValue());
    block.SetPreMode(shared::PreMode::kBlockAttached);
    os.clock.Sleep(1000);
    block.WriteWord(shared::offset::kPreMode, Fake(kind).reachesPreMode);
    for (;;) {
      if (Fake(kind).beats) block.SetBoardPresentByte(1);
      os.clock.Sleep(20);
    }
  }
};

}  // namespace wb::supervisor::testing
