// What publishing for the receiver view costs a driver per pen sample: the
// same reads (and the pointer call a moving pen makes) through the plain
// ports and through the publishing ones, with and without a reader busy on
// the view channel at the same time. The difference is the cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "boardview/board_publisher.h"
#include "fuzz/support/quiet_ports.h"
#include "shared/view_channel.h"

namespace {

using namespace wb;

// A board streaming pen samples: a USB sample is two reports, a serial
// frame one byte and then ten.
class StreamingDevice final : public platform::HidDevice {
 public:
  platform::HidAttributes Attributes() override { return {0x2246, 0x0001, 0x0100}; }
  platform::HidCapabilities Capabilities() override { return {}; }
  bool WriteReport(const platform::HidReport&) override { return true; }
  platform::HidReadResult ReadReport(platform::HidReport& report, uint32_t) override {
    report = header_ ? platform::HidReport{0, 0xFE, 0x2A, 0x51, 0x5C, 0x97, 4, 6, 0}
                     : platform::HidReport{0, 4, 0, 0, 0x90, 7, 0, 5, 0};
    header_ = !header_;
    return platform::HidReadResult::kReport;
  }

 private:
  bool header_ = true;
};

class OneBoardBus final : public platform::HidBus {
 public:
  std::vector<platform::HidDeviceEntry> Enumerate() override { return {{"usb-1", {0x2246, 0x0001, 0x0100}}}; }
  std::unique_ptr<platform::HidDevice> Open(const std::string&) override { return std::make_unique<StreamingDevice>(); }
};

class StreamingPort final : public platform::SerialPort {
 public:
  bool ReadState() override { return true; }
  bool ApplyLineSettings(const platform::SerialLineSettings&) override { return true; }
  bool SetTimeouts(const platform::SerialTimeouts&) override { return true; }
  bool SetupQueues(uint32_t, uint32_t) override { return true; }
  bool SetEventMask(uint32_t) override { return true; }
  int Write(const uint8_t*, size_t count) override { return static_cast<int>(count); }
  int Read(uint8_t* buffer, size_t capacity) override {
    for (size_t i = 0; i < capacity; ++i) buffer[i] = static_cast<uint8_t>(0xFE - i);
    return static_cast<int>(capacity);
  }
};

class OnePortBus final : public platform::SerialPorts {
 public:
  std::unique_ptr<platform::SerialPort> Open(const std::string&) override { return std::make_unique<StreamingPort>(); }
};

struct Rig {
  shared::PrivateBlock memory;
  fuzz::QuietOs quiet{memory.Memory()};
  OneBoardBus bus;
  OnePortBus ports;
  platform::Os os{
      quiet.clock,   quiet.threads, quiet.threads, quiet.diagnostics, quiet.signals,      quiet.signals,
      quiet.pointer, quiet.pointer, quiet.screen,  quiet.windows,     quiet.sharedMemory, quiet.sharedMemory,
      quiet.files,   bus,           ports,         quiet.uiLoop,      quiet.devices,      quiet.processes};
  engine::AbnormalLight light{[] {}, quiet.signals, quiet.diagnostics};
  boardview::BoardPublisher publisher{os};
  std::atomic<bool> reading{false};
  std::thread reader;

  Rig(shared::view::Writer writer, bool withReader) {
    publisher.Attach(shared::SharedBlock(memory.Memory()), writer);
    publisher.WatchLight(&light);
    if (!withReader) return;
    reading = true;
    reader = std::thread([this] {
      shared::view::ViewReader view{shared::SharedBlock(memory.Memory())};
      uint64_t seen = 0;
      while (reading.load(std::memory_order_relaxed)) seen += view.Poll().entries.size();
      benchmark::DoNotOptimize(seen);
    });
  }
  ~Rig() {
    reading = false;
    if (reader.joinable()) reader.join();
  }
};

// Strokes of a second: the light counters change with every sample, as while
// writing, and never reach the abnormal count.
void WriteOrLift(engine::AbnormalLight& light, int32_t sample) {
  if (sample % 100 == 0) {
    light.DarkSampleCheck();
  } else {
    light.LightSampleCheck();
  }
}

// range(0): 0 plain ports, 1 publishing; range(1): 1 with a reader polling all the time.
void BM_UsbSample(benchmark::State& state) {
  Rig rig(shared::view::Writer::kUsbDriver, state.range(1) != 0);
  const bool published = state.range(0) != 0;
  platform::HidBus& bus = published ? rig.publisher.HidBus() : rig.bus;
  platform::Pointer& pointer = published ? rig.publisher.Pointer() : rig.quiet.pointer;
  bus.Enumerate();
  const std::unique_ptr<platform::HidDevice> device = bus.Open("usb-1");
  platform::HidReport report{};
  int32_t x = 0;
  for (auto _ : state) {
    device->ReadReport(report, 100);
    device->ReadReport(report, 100);
    WriteOrLift(rig.light, ++x);
    pointer.MouseEvent(platform::kMouseMove | platform::kMouseAbsolute, x & 0xFFFF, 300);
    benchmark::DoNotOptimize(report);
    ++rig.quiet.clock.now;
  }
  state.SetLabel(std::string(published ? "published" : "plain") + (state.range(1) ? ", reader polling" : ""));
}
BENCHMARK(BM_UsbSample)->Args({0, 0})->Args({1, 0})->Args({1, 1});

void BM_SerialFrame(benchmark::State& state) {
  Rig rig(shared::view::Writer::kSerialDriver, state.range(1) != 0);
  const bool published = state.range(0) != 0;
  platform::SerialPorts& ports = published ? rig.publisher.SerialPorts() : rig.ports;
  platform::Pointer& pointer = published ? rig.publisher.Pointer() : rig.quiet.pointer;
  const std::unique_ptr<platform::SerialPort> port = ports.Open("//./com3");
  uint8_t frame[11];
  int32_t x = 0;
  for (auto _ : state) {
    port->Read(frame, 1);
    port->Read(frame + 1, 10);
    WriteOrLift(rig.light, ++x);
    pointer.MouseEvent(platform::kMouseMove | platform::kMouseAbsolute, x & 0xFFFF, 300);
    benchmark::DoNotOptimize(frame);
    ++rig.quiet.clock.now;
  }
  state.SetLabel(std::string(published ? "published" : "plain") + (state.range(1) ? ", reader polling" : ""));
}
BENCHMARK(BM_SerialFrame)->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace
