/*
 * Runs one loopback receiver. Plug builds a fresh ReceiverBoard and CommandLog, plus a pty for a
 * serial board, and Unplug drops the model, so Plugged only tracks whether board_ exists. Each
 * loop turn calls Run, which advances the model in board-local time (milliseconds since the last
 * Plug), passes its output through Deliver and writes command records that have gone quiet.
 * NextReport then releases queued USB reports one at a time. Receive and ReadPty feed host bytes
 * into the model, and WaitMs tells the loop how long it may sleep before any of these has work.
 */
#include "tools/receiver_model/loopback_board.h"

#include <algorithm>
#include <charconv>

#include "sim/receiver/serial_framing.h"

namespace wb::receiver::tool {
namespace {

// How long a command's last record may wait for more data bytes before it
// is written to the log anyway.
constexpr BoardTime kLogQuietMs = 100;
// How often to look for a client while nobody has the pty open.
constexpr BoardTime kClientPollMs = 20;
// The smallest gap NextReport keeps between two reports it hands out.
constexpr BoardTime kReportIntervalMs = 1;
// The longest sleep WaitMs allows; it is also the whole answer while the board is unplugged.
constexpr BoardTime kIdleWaitMs = 1000;

// Accepts exactly four hex digits in either case. The size and end checks reject fields that are
// shorter, longer or only partly parsed, so "123", "12G4" and "0x12" all give nullopt.
std::optional<uint16_t> HexField(std::string_view text) {
  uint16_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.size() != 4 || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Checks a fixed layout: the prefix, four hex digits, "&PID_", then four more; nothing after the
// product digits is checked. E.g. "USB\VID_1234&PID_ABCD\7" gives vendor 0x1234 and product
// 0xABCD.
std::optional<UsbIdentity> ParseUsbInstanceId(std::string_view instanceId) {
  constexpr std::string_view kVendor = "USB\\VID_", kProduct = "&PID_";
  if (instanceId.find_first_of(" \t\r\n", 0) != std::string_view::npos || !instanceId.starts_with(kVendor)) {
    return std::nullopt;
  }
  const std::string_view rest = instanceId.substr(kVendor.size());
  // rest needs at least 4 + 5 + 4 = 13 characters, which keeps both substr calls below in range.
  if (rest.size() < 4 + kProduct.size() + 4 || rest.substr(4, kProduct.size()) != kProduct) return std::nullopt;
  const std::optional<uint16_t> vendor = HexField(rest.substr(0, 4));
  const std::optional<uint16_t> product = HexField(rest.substr(4 + kProduct.size(), 4));
  if (!vendor || !product) return std::nullopt;
  return UsbIdentity{*vendor, *product};
}

// A USB identifier that does not parse gives identity 0/0 instead of failing. The identity is set
// once here and keeps across every later plug.
LoopbackBoard::LoopbackBoard(int number, LoopbackBoardOption option, const ToolOptions& tool, LogFile& log)
    : number_(number), option_(std::move(option)), tool_(tool), logFile_(log) {
  if (IsUsb()) identity_ = ParseUsbInstanceId(option_.instanceId).value_or(UsbIdentity{});
}

// The pty is opened before anything else changes, so a failure returns with board_ untouched.
// Every later field is reset so a replug behaves as a new receiver.
bool LoopbackBoard::Plug(BoardTime now, std::string& error) {
  if (!IsUsb()) {
    auto pty = std::make_unique<PtyLine>();
    if (!pty->Open(tool_.ptyLink, error)) return false;
    pty_ = std::move(pty);
  }
  BoardConfig config = tool_.board;
  // The outline frame has no serial trailer on USB.
  if (IsUsb()) config.outlineFrameBytes = link::kOutlineFrameBytes;
  board_ = std::make_unique<ReceiverBoard>(config);
  // With a control FIFO the harness answers each host step there.
  AnnounceHostSteps(*board_, tool_.controlPath.empty() ? ReceiverBoard::HostStepPacing::kImmediate
                                                       : ReceiverBoard::HostStepPacing::kAwaitDone);
  // The startup script begins at board-local time 0, the moment of plugging.
  if (tool_.script) board_->SetScript(*tool_.script, 0);
  log_ = std::make_unique<CommandLog>(logFile_, "board " + std::to_string(number_) + " ");
  pluggedAt_ = now;
  // lastInput_ is board-local, so it must restart with the clock or Run's quiet check would
  // measure against the previous plug.
  lastInput_ = 0;
  silent_ = false;
  outgoing_.clear();
  lastReportAt_.reset();
  logFile_.Note("board " + std::to_string(number_) + " plugged in");
  return true;
}

// Writes out every waiting command record, with the last argument true as for a quiet line, before
// the model goes; log_ itself lives on until the next Plug replaces it.
void LoopbackBoard::Unplug() {
  if (!board_) return;
  log_->Catch(board_->Commands(), true);
  board_.reset();
  pty_.reset();  // closes the line and removes its link
  // Reports still queued belonged to the receiver that left.
  outgoing_.clear();
  logFile_.Note("board " + std::to_string(number_) + " unplugged");
}

// Only a plugged board whose replay waits on a host step is released, at board-local time.
bool LoopbackBoard::HostStepDone(BoardTime now) {
  if (!board_ || !board_->AwaitingHostStep()) return false;
  board_->HostStepDone(Local(now));
  return true;
}

void LoopbackBoard::SetSilent(bool silent) {
  silent_ = silent;
  logFile_.Note("board " + std::to_string(number_) + (silent ? " silent" : " sending again"));
}

void LoopbackBoard::SetScript(PenTimeline script, BoardTime now) {
  if (board_) board_->SetScript(std::move(script), Local(now));
}

// The model advances first, so Deliver gets everything produced up to now. A record is then
// written only once 100 ms of board time have passed since the last host input, so a command's
// data bytes can still join it.
bool LoopbackBoard::Run(BoardTime now, bool deliver) {
  if (!board_) return false;
  board_->Advance(Local(now));
  Deliver(deliver);
  log_->Catch(board_->Commands(), Local(now) - lastInput_ >= kLogQuietMs);
  return board_->Removed();
}

// Output is always taken from the model, even when silent or not delivered, so it never piles up
// to come out later. A silent board's new output is thrown away. Serial frames go out in one
// write, which PtyLine drops while no client holds the slave.
void LoopbackBoard::Deliver(bool deliver) {
  const std::vector<Emission> output = board_->TakeOutput();
  if (silent_) return;
  if (!IsUsb()) {
    std::vector<uint8_t> bytes;
    for (const Emission& emission : output) {
      const std::vector<uint8_t> frame = serial::LineBytes(emission);
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    if (!bytes.empty() && pty_) pty_->Write(bytes);
    return;
  }
  if (!deliver) {
    outgoing_.clear();  // nobody reads the device: its reports are lost
    return;
  }
  // Each emission may become several input reports; they queue in order behind any still waiting.
  for (const Emission& emission : output) {
    for (const usb::Report& report : usb::InputReports(emission)) outgoing_.push_back(report);
  }
}

// Paces the queue by global time: after a report at 500 the next waits until 501. While silent,
// the queue is kept rather than drained.
std::optional<usb::Report> LoopbackBoard::NextReport(BoardTime now) {
  if (outgoing_.empty() || silent_) return std::nullopt;
  if (lastReportAt_ && now < *lastReportAt_ + kReportIntervalMs) return std::nullopt;
  const usb::Report report = outgoing_.front();
  outgoing_.pop_front();
  lastReportAt_ = now;
  return report;
}

// Empty reads are skipped so that they do not count as input; lastInput_ feeds Run's quiet check.
void LoopbackBoard::Receive(BoardTime now, std::span<const uint8_t> bytes) {
  if (!board_ || bytes.empty()) return;
  lastInput_ = Local(now);
  board_->Receive(Local(now), bytes);
}

// Starts from the idle second and only ever shortens it: to the model's next event, to 1 ms while
// reports wait, to 100 ms while a record waits to be written, and to 20 ms while a pty exists so
// that a client is noticed. E.g. an event 40 ms away plus a pty gives 20.
BoardTime LoopbackBoard::WaitMs(BoardTime now) const {
  if (!board_) return kIdleWaitMs;
  BoardTime wait = kIdleWaitMs;
  if (const std::optional<BoardTime> next = board_->NextEventAt()) {
    // A past-due event gives 0, so the loop does not sleep.
    wait = *next > Local(now) ? *next - Local(now) : 0;
  }
  if (!outgoing_.empty() && !silent_) wait = std::min(wait, kReportIntervalMs);
  if (log_->Pending(board_->Commands())) wait = std::min(wait, kLogQuietMs);
  if (pty_) wait = std::min(wait, kClientPollMs);
  return wait;
}

// Calls ClientPresent, which updates the pty's client flag and flushes it when a client leaves, so
// this is not a pure query.
int LoopbackBoard::ClientPtyFd() { return pty_ && pty_->ClientPresent() ? pty_->MasterFd() : -1; }

// Delivering right after input lets replies reach the client in this turn rather than at the next
// Run.
void LoopbackBoard::ReadPty(BoardTime now) {
  if (!pty_) return;
  const std::vector<uint8_t> bytes = pty_->ReadAvailable();
  Receive(now, bytes);
  if (board_ && !bytes.empty()) Deliver(true);
}

}  // namespace wb::receiver::tool
