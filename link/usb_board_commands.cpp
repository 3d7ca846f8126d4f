/*
 * Carries out each board command over the USB link. Send puts bytes into the CommandQueue for the
 * send tick, and replies are taken from the ReceiveBuffer. AwaitReply is the wait for replies.
 * When it runs out it calls ReplyTimedOut, which marks the pre-mode stopped, drains the reset
 * sequence, calls the driver's reaction and aborts, so a caller past AwaitReply has its full
 * reply. HoldBoard clears both buffers, and several commands start with it, so that stale stream
 * samples do not count as reply bytes.
 */
#include "link/usb_board_commands.h"

#include <cstdlib>
#include <string>

#include "link/board_command_letters.h"
#include "shared/debug_log.h"

namespace wb::link {
namespace {

using namespace command;

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  // Three characters per byte, matching the reserve: {0x0a, 0xff} gives " a ff ".
  for (const uint8_t byte : bytes) text += FormatText("%2x ", byte);
  return text;
}

}  // namespace

void UsbBoard::Send(std::span<const uint8_t> bytes) {
  // Queue returns -1 for an empty span or one that would run past the capacity. The refusal is
  // only logged; the caller is not told, and the board never sees the command.
  if (queue_.Queue(bytes) < 0) {
    LogDebug(ports_.diagnostics, "CommandQueue full: %u bytes refused (pending %d)",
             static_cast<unsigned>(bytes.size()), queue_.Pending());
  }
}

void UsbBoard::ResetBuffers() {
  buffer_.Reset();
  // Drops both unsent command bytes and unread reply bytes.
  queue_.Clear();
}

void UsbBoard::ResetSequence() {
  queue_.FillResetSequence();
  while (queue_.Pending() > 0) ports_.clock.Sleep(kQueueDrainPollMs);
}

void UsbBoard::HoldBoard() {
  LogDebug(ports_.diagnostics, "<Hold ");
  Send({kHold});
  ports_.clock.Sleep(100);
  ResetBuffers();
  // Samples already on their way when the board stopped.
  if (buffer_.Unread() > 0) {
    ports_.clock.Sleep(100);
    ResetBuffers();
  }
  LogDebug(ports_.diagnostics, "Hlod>\n");
}

void UsbBoard::RunBoard() {
  LogDebug(ports_.diagnostics, "<Run ");
  Send({kRun});
  LogDebug(ports_.diagnostics, "Run>");
}

void UsbBoard::ReplyTimedOut() {
  LogDebug(ports_.diagnostics, "Data reading error -- exit! ");
  // The pre-mode is set to stopped before the reset sequence is drained and the driver's reaction
  // runs.
  block_.SetPreMode(shared::PreMode::kStopped);
  ResetSequence();
  ports_.boardStoppedAnswering();
  std::abort();  // the driver's reaction ends the process
}

// Counting the sleeps: after the 32nd sleep `polls` is 32, and a still-short buffer then calls
// ReplyTimedOut. That makes 33 checks over about 2.46 s.
void UsbBoard::AwaitReply(int32_t count) {
  int polls = 0;
  while (buffer_.Unread() < count) {
    if (polls >= kReplyPolls) ReplyTimedOut();
    ports_.clock.Sleep(kReplyPollMs);
    ++polls;
  }
}

uint8_t UsbBoard::NextStreamByte() {
  AwaitReply(1);
  uint8_t byte = 0;
  buffer_.Take({&byte, 1});
  return byte;
}

TypeAnswer UsbBoard::CheckBoardType(BoardFeatures& features) {
  // No AwaitReply is used here, so a silent board gives kNone after 200 ms instead of ending the
  // process.
  ports_.clock.Sleep(200);
  LogDebug(ports_.diagnostics, "CheckAXType");
  HoldBoard();
  ports_.clock.Sleep(200);
  ResetBuffers();
  ports_.clock.Sleep(100);
  Send({kTypeQuery});
  ports_.clock.Sleep(200);
  if (buffer_.Unread() < 4) return TypeAnswer::kNone;

  std::array<uint8_t, 4> reply{};
  buffer_.Take(reply);
  const TypeCheckResult checked = CheckTypeReply(reply, LinkKind::kUsb, block_, ports_.diagnostics, ports_.notices);
  if (checked.outcome != TypeCheckOutcome::kAccepted) return TypeAnswer::kRefused;
  features = checked.features;
  return TypeAnswer::kAccepted;
}

int UsbBoard::ReadIdentification(IdentificationBytes& identification) {
  HoldBoard();
  ports_.clock.Sleep(200);
  ResetBuffers();
  Send({kIdentify});
  AwaitReply(static_cast<int32_t>(identification.size()));
  buffer_.Take(identification);
  LogDebug(ports_.diagnostics, "E4 read: %s", HexBytes(identification).c_str());
  // Always 1: AwaitReply either sees all the bytes or never returns.
  return 1;
}

int UsbBoard::DownloadCalibration(CalibrationBlockBytes& block) {
  LogDebug(ports_.diagnostics, "1");
  HoldBoard();
  ResetBuffers();
  LogDebug(ports_.diagnostics, "2");
  Send({kDownload});
  LogDebug(ports_.diagnostics, "3");
  AwaitReply(static_cast<int32_t>(block.size()));
  buffer_.Take(block);
  // All but the last byte, the checksum, are logged.
  LogDebug(ports_.diagnostics, "%s", HexBytes(std::span(block).first(kCalibrationBlockBytes - 1)).c_str());
  if (BlockChecksumHolds(block)) return 1;
  LogDebug(ports_.diagnostics, "DownCAL: checksum error");
  return 0;
}

int UsbBoard::UploadCalibration(CalibrationBlockBytes& block) {
  Send({kUpload});
  ports_.clock.Sleep(100);
  // Unlike the serial form, the reserved bytes are sent as they stand; only the last byte is
  // sealed.
  block.back() = BlockChecksum(block);
  LogDebug(ports_.diagnostics, "%s", HexBytes(std::span(block).first(kCalibrationBlockBytes - 1)).c_str());
  Send(block);
  ports_.clock.Sleep(1000);
  AwaitReply(1);
  uint8_t answer = 0;
  buffer_.Take({&answer, 1});
  LogDebug(ports_.diagnostics, "nRead=%d: tB[0]=%2x", 1, answer);
  if (answer == '3') {
    LogDebug(ports_.diagnostics, "UpCAL ok");
    return 1;
  }
  LogDebug(ports_.diagnostics, "UpCAL error");
  return 0;
}

int UsbBoard::UploadOutline(OutlineTables tables, const BoardFeatures& features) {
  LogDebug(ports_.diagnostics, "SBD0 ------- ");
  Send({kOutline});
  // A silent board ends the process here. The acknowledgement wait below does not: it gives up
  // after 10 waits of 2 s.
  AwaitReply(3);
  std::array<uint8_t, 3> first{};
  buffer_.Take(first);
  if (first[0] != command::kOutlineReady) return 0;

  // Type_Main is read from the shared block, not from `features`.
  LogDebug(ports_.diagnostics, "Type_Main=%2x, SBD_R=%d", block_.ReadWord(shared::offset::kTypeMain), features.sbdR);
  const std::array<uint8_t, kOutlineFrameBytes> frame = PrepareOutlineFrame(tables, features.sbdR);
  Send(frame);
  LogDebug(ports_.diagnostics, "To read 4: ");
  for (int waits = 0; buffer_.Unread() < 4 && waits < kOutlineAckWaits; ++waits) {
    ports_.clock.Sleep(kOutlineAckWaitMs);
  }
  std::array<uint8_t, 4> ack{};
  // Take copies only what came and leaves the rest of `ack` zeroed, so a short acknowledgement
  // fails the byte check.
  buffer_.Take(ack);
  LogDebug(ports_.diagnostics, "%2x %2x %2x %2x", ack[0], ack[1], ack[2], ack[3]);
  for (const uint8_t byte : ack) {
    if (byte != command::kOutlineAcknowledge) return 0;
  }
  return 1;
}

void UsbBoard::RaiseSensitivity(const BoardFeatures& features) {
  ports_.clock.Sleep(100);
  // DX boards get only the sleep; no register write is made on this link.
  if (!features.usesDxCommands) Send({kSensitivity, 0x01});
}

void UsbBoard::RestoreSensitivity(const BoardFeatures& features) {
  ports_.clock.Sleep(100);
  if (!features.usesDxCommands) Send({kSensitivity, 0x00});
}

void UsbBoard::BackgroundDetect(const BoardFeatures& features) {
  // Same three paths as the serial form, with no reply read on any of them.
  if (!features.usesDxCommands) {
    LogDebug(ports_.diagnostics, "AX system");
    Send({kBackgroundDetect});
    ports_.clock.Sleep(5000);
    Send({kBackgroundDetect});
  } else if (features.fbdMode) {
    Send({kBackgroundDetect});
    ports_.clock.Sleep(2000);
  } else {
    LogDebug(ports_.diagnostics, "DX system ");
    RunBoard();
    ports_.clock.Sleep(100);
    Send({kBackgroundDetect});
    ports_.clock.Sleep(9000);
  }
}

}  // namespace wb::link
