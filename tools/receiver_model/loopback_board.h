#pragma once
// One receiver of the loopback mode: the receiver model run in real time
// from the moment it is plugged in, behind its link. A USB board queues its
// output as input reports that leave at most one per millisecond (the
// interrupt endpoint's interval); the serial board serves a pty, as the
// plain pty mode does. Unplugging ends the board; plugging in starts a fresh
// one, as a receiver that was pulled and put back.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/receiver/receiver_board.h"
#include "sim/receiver/usb_framing.h"
#include "tools/receiver_model/command_log.h"
#include "tools/receiver_model/pty_line.h"
#include "tools/receiver_model/tool_options.h"

namespace wb::receiver::tool {

struct UsbIdentity {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};
// The vendor and product of an instance identifier "USB\VID_hhhh&PID_hhhh..."
// that holds no white space; nullopt for anything else.
std::optional<UsbIdentity> ParseUsbInstanceId(std::string_view instanceId);

// The serial receiver's USB-to-UART bridge (Silicon Labs CP210x).
constexpr const char* kSerialBridgeInstanceId = "USB\\VID_10C4&PID_EA60\\0001";
constexpr uint16_t kHidVersion = 0x0100;

class LoopbackBoard {
 public:
  LoopbackBoard(int number, LoopbackBoardOption option, const ToolOptions& tool, LogFile& log);

  int Number() const { return number_; }
  bool IsUsb() const { return option_.kind == LoopbackBoardOption::Kind::kUsb; }
  std::string InstanceId() const { return IsUsb() ? option_.instanceId : kSerialBridgeInstanceId; }
  std::string HidPath() const { return "usb-" + std::to_string(number_); }
  UsbIdentity Identity() const { return identity_; }

  bool Plugged() const { return board_ != nullptr; }
  // A fresh board from `now` on (the serial board makes its pty again);
  // false with `error` set when the pty cannot be made.
  bool Plug(BoardTime now, std::string& error);
  void Unplug();
  void SetSilent(bool silent);
  // Lets a replay that waits on its host step go on; false when none waits.
  bool HostStepDone(BoardTime now);
  void SetScript(PenTimeline script, BoardTime now);

  // Runs the board up to `now`. A USB board queues its output while
  // `deliver` (some device connection is open) and drops it otherwise; the
  // serial board writes to its pty. True when the board unplugged itself
  // (the unplug fault or its script).
  bool Run(BoardTime now, bool deliver);
  // The input report due at `now`: at most one per millisecond.
  std::optional<usb::Report> NextReport(BoardTime now);
  // Command bytes from the host.
  void Receive(BoardTime now, std::span<const uint8_t> bytes);
  // How long the loop may sleep before Run or NextReport has work.
  BoardTime WaitMs(BoardTime now) const;

  // The serial board's pty while a program has it open, else -1.
  int ClientPtyFd();
  void ReadPty(BoardTime now);

 private:
  BoardTime Local(BoardTime now) const { return now - pluggedAt_; }
  void Deliver(bool deliver);

  int number_;
  LoopbackBoardOption option_;
  const ToolOptions& tool_;
  LogFile& logFile_;
  UsbIdentity identity_;
  std::unique_ptr<ReceiverBoard> board_;
  std::unique_ptr<PtyLine> pty_;
  std::unique_ptr<CommandLog> log_;
  BoardTime pluggedAt_ = 0;
  BoardTime lastInput_ = 0;
  bool silent_ = false;
  std::deque<usb::Report> outgoing_;
  std::optional<BoardTime> lastReportAt_;
};

}  // namespace wb::receiver::tool
