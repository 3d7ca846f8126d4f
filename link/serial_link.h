#pragma once
// The serial driver's link to its receiver: finding the port that carries a
// receiver among COM1..COM29 by a run/hold exchange, the line settings and
// port time-outs, and plain synchronous reads and writes. There is no reader
// thread: every exchange is a write, a fixed sleep and a read that ends on
// the port's time-outs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/serial_ports.h"
#include "platform/ports/user_signals.h"

namespace wb::link {

// The two commands the probe and the board commands both send.

constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 29;

constexpr platform::SerialLineSettings kReceiverLineSettings{};  // 38400 8N1, no parity check, no DSR

// While probing a read returns at once with what is buffered, or waits up to
// 25 ms for a first byte.
constexpr platform::SerialTimeouts kProbeTimeouts{platform::SerialTimeouts::kMaxDword,
                                                  platform::SerialTimeouts::kMaxDword, 25, 1, 1};
// Once the receiver is found a read of n bytes ends after 200 + 5n ms, or 200
// ms after the last byte. The write limits are ours: at 38400 baud a byte
// takes about 0.26 ms, so 2 ms per byte plus 200 ms never cuts a healthy
// write short, yet a write to a stuck adapter cannot block for ever.
constexpr platform::SerialTimeouts kWorkingTimeouts{200, 5, 200, 2, 200};

constexpr uint32_t kQueueBytes = 20;       // SetupComm, in and out
constexpr uint32_t kReceiveCharEvent = 1;  // EV_RXCHAR

// ProbePort results below 1: 0 the port did not open, -1..-8 the step that failed.
enum ProbeResult : int {
  kProbeFound = 1,
  kProbeNotOpened = 0,
  kProbeFailedStateRead = -1,
  kProbeFailedStateSet = -2,
  kProbeFailedTimeouts = -3,
  kProbeFailedQueues = -4,
  kProbeFailedRunWrite = -5,
  kProbeNoStream = -6,
  kProbeFailedHoldWrite = -7,
  kProbeStillStreaming = -8,
};

struct SerialLinkPorts {
  platform::SerialPorts& serialPorts;
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
  platform::Sound& sound;
};

class SerialLink {
 public:
  explicit SerialLink(SerialLinkPorts ports) : ports_(ports) {}

  // Opens and configures one port and asks it to stream and to stop. 1 keeps
  // the port open (with the probe time-outs); every other result closes it.
  int ProbePort(const std::string& name);
  // The number of the first port whose receiver answers, with the working
  // time-outs in force; -1 when none answers or the working settings fail.
  int FindBoardPort();
  // Discards whatever input is pending.
  void DrainInput();

  // Bytes moved; a failed call moves none.
  int Write(const uint8_t* bytes, size_t count);
  int Write(uint8_t byte) { return Write(&byte, 1); }
  int Read(uint8_t* buffer, size_t count);

  bool IsOpen() const { return port_ != nullptr; }
  void Close() { port_.reset(); }

 private:
  int FailProbe(int code);

  SerialLinkPorts ports_;
  std::unique_ptr<platform::SerialPort> port_;
};

// "//./com%d"
std::string ComPortName(int number);

}  // namespace wb::link
