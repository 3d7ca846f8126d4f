#pragma once
// The receiver model on the real clock: a HID bus and serial ports that the
// real-time machine's processes open (HidBusModel and SerialPortsModel, a
// read waiting through the process that opened the device), with receivers
// on them run by their own threads. The test plugs and unplugs at any
// moment, from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/realtime/realtime_devices.h"
#include "sim/receiver/hid_bus_model.h"
#include "sim/receiver/realtime_board_runner.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/serial_ports_model.h"
#include "sim/receiver/steady_waits.h"

namespace wb::sim {

using platform::realtime::RealtimeProcess;

// A receiver board behind its link, on the HID bus or behind a serial port:
// the runner that drives it and the way its output leaves (set by the bus or
// port it is put on).
class RealtimeReceiver final : public HidDeviceModel, public SerialDeviceModel {
 public:
  static constexpr uint16_t kVendorId = 0x2246;
  static constexpr uint16_t kProductId = 0x0001;

  // `usb`: 9-byte input reports at most one per millisecond and the
  // 640-byte outline frame; otherwise the serial line's bytes and the
  // 646-byte frame.
  RealtimeReceiver(receiver::BoardConfig config, bool usb);

  // The script's times count from the moment it is set.
  void SetScript(receiver::PenTimeline script);
  // Runs `inspect` on the board while it stands still.
  void WithBoard(const std::function<void(const receiver::ReceiverBoard&)>& inspect);
  // Reports (USB) or line pieces (serial) sent so far.
  uint64_t ChunksSent() const { return runner_.ChunksSent(); }

  platform::HidAttributes Attributes() const override { return {kVendorId, kProductId, 0x0100}; }
  void Connected(HidDeviceLink link) override;
  void OutputReport(const platform::HidReport& report) override;
  void Connected(SerialDeviceLink link) override;
  void HostBytes(std::span<const uint8_t> bytes) override { runner_.Input(bytes); }
  void Disconnected() override { runner_.Stop(); }

 private:
  using Send = std::function<void(const std::vector<uint8_t>&)>;
  void Connect(Send send, std::function<void()> removed);

  receiver::ReceiverBoard board_;
  Send send_;
  std::function<void()> removed_;
  RealtimeBoardRunner runner_;
};

class RealtimeHidBus final : public platform::realtime::RealtimeHidDevices, public HidBusModel<SteadyWaits> {
 public:
  RealtimeHidBus() : HidBusModel(SteadyWaits{}) {}

  std::vector<platform::HidDeviceEntry> Enumerate() override { return Entries(); }
  std::unique_ptr<platform::HidDevice> Open(const std::string& path, RealtimeProcess& opener) override {
    return OpenFor(path, {opener});
  }
};

class RealtimeSerialPorts final : public platform::realtime::RealtimeSerialDevices,
                                  public SerialPortsModel<SteadyWaits> {
 public:
  RealtimeSerialPorts() : SerialPortsModel(SteadyWaits{}) {}

  std::unique_ptr<platform::SerialPort> Open(const std::string& name, RealtimeProcess& opener) override {
    return OpenFor(name, {opener});
  }
};

}  // namespace wb::sim
