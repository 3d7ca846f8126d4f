#pragma once
// Serial ports over termios. "//./comN" opens the device node that
// ComPortDevice names for N, exclusively (TIOCEXCL and an flock, as Windows
// opens a port without sharing). Reads follow the port's COMMTIMEOUTS as
// ReadFile does, with poll waits.
#include <string>

#include "platform/ports/serial_ports.h"

namespace wb::platform::linuxos {

class TermiosSerialPort final : public SerialPort {
 public:
  explicit TermiosSerialPort(int fd) : fd_(fd) {}
  ~TermiosSerialPort() override;
  bool ReadState() override;
  // Raw mode, the baud rate, 8 data bits, one or two stop bits, the parity
  // check, no flow control, the modem lines ignored.
  bool ApplyLineSettings(const SerialLineSettings& settings) override;
  bool SetTimeouts(const SerialTimeouts& timeouts) override;
  bool SetupQueues(uint32_t inputBytes, uint32_t outputBytes) override;
  bool SetEventMask(uint32_t mask) override;
  int Write(const uint8_t* bytes, size_t count) override;
  int Read(uint8_t* buffer, size_t capacity) override;

 private:
  // Waits up to `waitMs` (-1: for ever) for input; false on time-out.
  bool WaitReadable(int waitMs);
  // What is there now without waiting; -1 when the line is gone.
  int ReadAvailable(uint8_t* buffer, size_t capacity);

  int fd_;
  bool stateRead_ = false;
  SerialTimeouts timeouts_;
  bool lineGone_ = false;
};

class TermiosSerialPorts final : public SerialPorts {
 public:
  explicit TermiosSerialPorts(std::string deviceRoot = "/dev") : deviceRoot_(std::move(deviceRoot)) {}
  std::unique_ptr<SerialPort> Open(const std::string& name) override;

 private:
  std::string deviceRoot_;
};

}  // namespace wb::platform::linuxos
