#pragma once
// Serial communication ports, COM1..COM29 in practice.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wb::platform {

// COMMTIMEOUTS, in milliseconds; kMaxDword as in the Win32 documentation.
struct SerialTimeouts {
  static constexpr uint32_t kMaxDword = 0xFFFFFFFFu;
  uint32_t readIntervalTimeout = 0;
  uint32_t readTotalTimeoutMultiplier = 0;
  uint32_t readTotalTimeoutConstant = 0;
  uint32_t writeTotalTimeoutMultiplier = 0;
  uint32_t writeTotalTimeoutConstant = 0;
};

// The line settings the drivers apply on top of the port's own state.
struct SerialLineSettings {
  uint32_t baudRate = 38400;
  uint8_t dataBits = 8;
  bool oneStopBit = true;
  bool parityCheck = false;
  bool dsrSensitivity = false;
};

// One open port (no sharing, synchronous I/O).
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // GetCommState then SetCommState with the settings applied on top.
  virtual bool ReadState() = 0;
  virtual bool ApplyLineSettings(const SerialLineSettings& settings) = 0;
  virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;
  virtual bool SetupQueues(uint32_t inputBytes, uint32_t outputBytes) = 0;
  virtual bool SetEventMask(uint32_t mask) = 0;
  // Bytes moved, or -1 when the call failed. Reads end on the time-outs.
  virtual int Write(const uint8_t* bytes, size_t count) = 0;
  virtual int Read(uint8_t* buffer, size_t capacity) = 0;
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // CreateFileA on a name like "//./com12"; null when it does not open.
  virtual std::unique_ptr<SerialPort> Open(const std::string& name) = 0;
};

}  // namespace wb::platform
