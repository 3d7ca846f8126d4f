#pragma once
// The machine's serial ports COM1..COM29 under the simulation
// (SerialPortsModel, its reads honouring COMMTIMEOUTS in virtual time) and
// the receiver a test attaches to one.
//
// Line timing: a device's output reaches the port at the virtual time it is
// produced (a frame per sample, a reply at once). At 38400 baud a byte takes
// 0.26 ms, below the kernel's 1 ms resolution, so only the sample rate
// shapes the stream.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/ports/serial_ports.h"
#include "sim/kernel/kernel.h"
#include "sim/receiver/kernel_receiver_board.h"
#include "sim/receiver/kernel_waits.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/serial_ports_model.h"

namespace wb::sim {

// The receiver behind a serial port: the board's output as plain bytes; the
// outline frame is the 646-byte serial one (640 bytes and six 'o').
class SerialReceiver final : public SerialDeviceModel {
 public:
  SerialReceiver(Kernel& kernel, receiver::BoardConfig config = {});

  receiver::ReceiverBoard& Board() { return board_.Board(); }
  // The script's times count from the moment the receiver is attached.
  void SetScript(receiver::PenTimeline script) { board_.SetScript(std::move(script)); }

  void Connected(SerialDeviceLink link) override;
  void Disconnected() override;
  void HostBytes(std::span<const uint8_t> bytes) override { board_.Input(bytes); }

 private:
  KernelReceiverBoard board_;
  std::optional<SerialDeviceLink> link_;
};

class SimSerialPorts final : public platform::SerialPorts, public SerialPortsModel<KernelWaits> {
 public:
  explicit SimSerialPorts(Kernel& kernel) : SerialPortsModel(KernelWaits{kernel}) {}

  std::unique_ptr<platform::SerialPort> Open(const std::string& name) override { return OpenFor(name, waits()); }
};

using HostWrite = SimSerialPorts::HostWrite;

}  // namespace wb::sim
