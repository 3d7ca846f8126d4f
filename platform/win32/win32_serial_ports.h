#pragma once
// Serial ports through the Win32 communications calls.
#include "platform/ports/serial_ports.h"
#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(UniqueHandle port) : port_(std::move(port)) {}
  bool ReadState() override;
  // Applied on top of the state that ReadState read last.
  bool ApplyLineSettings(const SerialLineSettings& settings) override;
  bool SetTimeouts(const SerialTimeouts& timeouts) override;
  bool SetupQueues(uint32_t inputBytes, uint32_t outputBytes) override;
  bool SetEventMask(uint32_t mask) override;
  int Write(const uint8_t* bytes, size_t count) override;
  int Read(uint8_t* buffer, size_t capacity) override;

 private:
  UniqueHandle port_;
  DCB state_{};
};

class Win32SerialPorts final : public SerialPorts {
 public:
  std::unique_ptr<SerialPort> Open(const std::string& name) override;
};

}  // namespace wb::platform::win32
