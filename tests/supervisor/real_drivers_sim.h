#pragma once
// The supervisor's simulated PC with the real ZelvoHID and ZelvoCom
// installed beside it, and receiver models the test plugs in: a USB receiver
// on the HID bus with its identifier in the device list, or a serial one
// behind a COM port with its bridge's identifier.
#include <memory>

#include "comdriver/serial_driver.h"
#include "hiddriver/usb_driver.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/sim_hid_bus.h"
#include "sim/receiver/sim_serial_ports.h"
#include "tests/support/hw_text.h"
#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {

class RealDriversSim : public SupervisorSim {
 protected:
  static constexpr int kSerialPort = 3;

  RealDriversSim() {
    machine.files().AddFile("C:\\Program Files\\Board\\HW.txt", hiddriver::testing::HwText({}));
    machine.InstallProgram(kUsbDriverPath, [](platform::Os& os) { hiddriver::RunUsbDriver(os); });
    // Returning from its entry ends ZelvoCom's process, message-window thread
    // and all, as the C runtime does after WinMain.
    machine.InstallProgram(kSerialDriverPath,
                           [](platform::Os& os) { os.processExit.Exit(comdriver::SerialDriver(os, nullptr).Main()); });
  }

  // The receiver on the HID bus, and its USB identifier in the device list.
  void PlugUsbReceiver(receiver::BoardConfig config) {
    usbBoard = std::make_shared<wb::sim::UsbReceiver>(kernel, std::move(config));
    busDevice = bus.Plug(usbBoard);
    usbDevice = PlugHid();
  }
  void UnplugUsbReceiver() {
    bus.Unplug(busDevice);
    machine.UnplugUsbDevice(usbDevice);
  }
  // The receiver behind a COM port, and the bridge's USB identifier.
  void AttachSerialReceiver(receiver::BoardConfig config) {
    serialBoard = std::make_shared<wb::sim::SerialReceiver>(kernel, std::move(config));
    ports.Attach(kSerialPort, serialBoard);
    bridgeDevice = PlugBridge();
  }
  void DetachSerialReceiver() {
    ports.Detach(kSerialPort);
    machine.UnplugUsbDevice(bridgeDevice);
  }
  bool RunUntilRunningWith(DriverKind kind, int32_t preMode, VirtualTime forMs) {
    return RunUntil([&] { return Running(kind) && PreMode() == preMode; }, forMs);
  }

  std::shared_ptr<wb::sim::UsbReceiver> usbBoard;
  std::shared_ptr<wb::sim::SerialReceiver> serialBoard;
  wb::sim::SimHidBus::DeviceId busDevice = 0;
  SimMachine::UsbDeviceHandle usbDevice = 0;
  SimMachine::UsbDeviceHandle bridgeDevice = 0;
};

}  // namespace wb::supervisor::testing
