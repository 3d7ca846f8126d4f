#include "link/serial_link.h"

#include <array>

#include "link/board_command_letters.h"
#include "shared/debug_log.h"

namespace wb::link {
namespace {

constexpr uint32_t kProbeBeepHz = 1200;
constexpr uint32_t kProbeBeepMs = 50;
constexpr uint32_t kProbeSettleMs = 500;
// A streaming receiver sends at least this many bytes within the settle time.
constexpr int kMinStreamBytes = 10;
constexpr size_t kDrainChunk = 50;
constexpr uint32_t kDrainPauseMs = 10;

}  // namespace

std::string ComPortName(int number) { return FormatText("//./com%d", number); }

int SerialLink::FailProbe(int code) {
  LogDebug(ports_.diagnostics, "%d", code);
  port_.reset();
  return code;
}

int SerialLink::ProbePort(const std::string& name) {
  ports_.sound.Beep(kProbeBeepHz, kProbeBeepMs);  // always audible, whatever BeepOn says
  LogDebug(ports_.diagnostics, "CheckDev port %s", name.c_str());
  port_.reset();
  // SerialPorts::Open reports a port that does not open as null, whether
  // CreateFileA gave a null or an invalid handle. Both end the probe here
  // with 0; an invalid handle would otherwise have failed at GetCommState
  // with -1, and either way the scan moves on to the next port.
  port_ = ports_.serialPorts.Open(name);
  if (!port_) {
    LogDebug(ports_.diagnostics, "hComm<=0");
    return kProbeNotOpened;
  }
  if (!port_->ReadState()) return FailProbe(kProbeFailedStateRead);
  if (!port_->ApplyLineSettings(kReceiverLineSettings)) return FailProbe(kProbeFailedStateSet);
  if (!port_->SetTimeouts(kProbeTimeouts)) return FailProbe(kProbeFailedTimeouts);
  if (!port_->SetupQueues(kQueueBytes, kQueueBytes)) return FailProbe(kProbeFailedQueues);
  LogDebug(ports_.diagnostics, "SetupComm ok");

  // One buffer for every read: the "Read after p" line's second byte is
  // whatever the hold's discard read left there.
  std::array<uint8_t, 1000> buffer{};
  Read(buffer.data(), buffer.size());

  if (Write(command::kRun) != 1) return FailProbe(kProbeFailedRunWrite);
  LogDebug(ports_.diagnostics, "1");
  ports_.clock.Sleep(kProbeSettleMs);
  const int streamed = Read(buffer.data(), 20);
  LogDebug(ports_.diagnostics, "Run, readN=%d", streamed);
  if (streamed < kMinStreamBytes) return FailProbe(kProbeNoStream);
  LogDebug(ports_.diagnostics, "2");

  const uint8_t hold[2] = {command::kHold, command::kHold};
  if (Write(hold, sizeof hold) != 2) return FailProbe(kProbeFailedHoldWrite);
  LogDebug(ports_.diagnostics, "3");
  ports_.clock.Sleep(kProbeSettleMs);
  Read(buffer.data(), buffer.size());
  LogDebug(ports_.diagnostics, "4");
  const int late = Read(buffer.data(), 1);
  LogDebug(ports_.diagnostics, "5");
  if (late <= 0) return kProbeFound;  // it stopped on hold: a receiver
  LogDebug(ports_.diagnostics, "Read after p, %dB: %2x %2x", late, buffer[0], buffer[1]);
  return FailProbe(kProbeStillStreaming);
}

int SerialLink::FindBoardPort() {
  for (int number = kFirstComPort; number <= kLastComPort; ++number) {
    if (ProbePort(ComPortName(number)) <= 0) continue;
    const std::string detected = FormatText("Device is detected on COM%d. \n", number);
    ports_.diagnostics.StandardOutput(detected);
    ports_.diagnostics.DebugLine(detected);
    // The port stays open on failure here; the caller gives up on it all the same.
    if (!port_->SetTimeouts(kWorkingTimeouts)) return -1;
    if (!port_->SetEventMask(kReceiveCharEvent)) return -1;
    return number;
  }
  const char* notDetected =
      "Sorry, whiteboard device is not detected.\nPlease check connections and run the program again.";
  ports_.diagnostics.DebugLine(notDetected);
  ports_.diagnostics.StandardOutput(notDetected);
  return -1;
}

void SerialLink::DrainInput() {
  std::array<uint8_t, kDrainChunk> chunk{};
  while (Read(chunk.data(), chunk.size()) == static_cast<int>(kDrainChunk)) ports_.clock.Sleep(kDrainPauseMs);
}

int SerialLink::Write(const uint8_t* bytes, size_t count) {
  if (!port_) return 0;
  const int written = port_->Write(bytes, count);
  return written < 0 ? 0 : written;
}

int SerialLink::Read(uint8_t* buffer, size_t count) {
  if (!port_) return 0;
  const int got = port_->Read(buffer, count);
  return got < 0 ? 0 : got;
}

}  // namespace wb::link
