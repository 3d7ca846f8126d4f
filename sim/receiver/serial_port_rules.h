#pragma once
// How a Windows serial port behaves, for the model ports that stand in for
// one (on the simulation's virtual clock and on the real clock): which names
// open a port, how much input the driver below buffers, and when ReadFile
// returns under the port's COMMTIMEOUTS.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports/serial_ports.h"

namespace wb::sim {

constexpr int kFirstSerialPort = 1;
constexpr int kLastSerialPort = 29;
// Bytes a port keeps for its reader; more are lost.
constexpr size_t kSerialInputBufferBytes = 4096;

// The port number in a name like "//./com7" (1..29), or nullopt.
std::optional<int> SerialPortNumber(const std::string& name);

// When a read of `capacity` bytes returns, in ms from its start.
struct SerialReadRule {
  enum class Kind {
    kBufferedAtOnce,   // with what is buffered, at once
    kFirstByteWithin,  // with what is buffered, else with the first byte to come within `totalMs`
    kUntilFull,        // when `capacity` bytes came, `totalMs` passed, or `intervalMs` after a byte
  };
  Kind kind = Kind::kBufferedAtOnce;
  std::optional<uint64_t> totalMs;     // no limit when empty
  std::optional<uint32_t> intervalMs;  // no limit between bytes when empty
};

// ReadFile under COMMTIMEOUTS:
// - interval MAXDWORD, multiplier and constant 0: at once with what is buffered;
// - interval and multiplier MAXDWORD, constant between: at once with what is
//   buffered, else it waits up to the constant for the first byte;
// - otherwise the read ends when `capacity` bytes came, when multiplier * capacity +
//   constant has passed (no limit when both are 0), or when the interval passes
//   after a byte without another one (no interval limit for 0 or MAXDWORD).
SerialReadRule SerialReadRuleFor(const platform::SerialTimeouts& timeouts, size_t capacity);

}  // namespace wb::sim
