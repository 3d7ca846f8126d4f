#pragma once
// The devices of the real-time machine, opened on behalf of one process: a
// blocking read on them waits through that process, so its end cuts the
// read short as it does every other wait.
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/hid_bus.h"
#include "platform/ports/serial_ports.h"
#include "platform/realtime/realtime_process.h"

namespace wb::platform::realtime {

class RealtimeHidDevices {
 public:
  virtual ~RealtimeHidDevices() = default;
  virtual std::vector<HidDeviceEntry> Enumerate() = 0;
  virtual std::unique_ptr<HidDevice> Open(const std::string& path, RealtimeProcess& opener) = 0;
};

class RealtimeSerialDevices {
 public:
  virtual ~RealtimeSerialDevices() = default;
  virtual std::unique_ptr<SerialPort> Open(const std::string& name, RealtimeProcess& opener) = 0;
};

}  // namespace wb::platform::realtime
