#pragma once
// ZelvoHID's forms of the board commands. Bytes leave through the
// CommandQueue (three per 15 ms tick); replies collect in the ReceiveBuffer
// while the engine is in command mode, and are waited for in 77 ms polls. A
// board that stops answering ends the process here, as does a type check
// that finds no known board.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "link/board_features.h"
#include "link/board_formats.h"
#include "link/outline_frame.h"
#include <functional>

#include "link/usb_link.h"
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/threads.h"
#include "platform/ports/user_signals.h"
#include "link/board_commands.h"
#include "shared/shared_block.h"

namespace wb::link {

struct UsbBoardPorts {
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
  platform::Notices& notices;
  // What the driver does when the board stops answering a command: the link
  // has logged it, set `preMode` -1 and sent the reset sequence. Never returns.
  std::function<void()> boardStoppedAnswering;
};

// The board's answer to 'T'.
enum class TypeAnswer {
  kNone,      // fewer than 4 bytes came
  kAccepted,  // a listed type: the features are known
  kRefused,   // malformed or unlisted: its box is shown and its line logged
};

class UsbBoard final : public BoardCommands {
 public:
  static constexpr uint32_t kReplyPollMs = 77;
  static constexpr int kReplyPolls = 32;  // about 2.5 s
  static constexpr uint32_t kQueueDrainPollMs = 20;
  static constexpr uint32_t kOutlineAckWaitMs = 2000;
  static constexpr int kOutlineAckWaits = 10;

  UsbBoard(CommandQueue& queue, ReceiveBuffer& buffer, shared::SharedBlock& block, UsbBoardPorts ports)
      : queue_(queue), buffer_(buffer), block_(block), ports_(ports) {}

  // Queues bytes for the board; a command that does not fit is refused and
  // logged (it is never written past the queue's end).
  void Send(std::span<const uint8_t> bytes);
  void Send(std::initializer_list<uint8_t> bytes) { Send(std::span<const uint8_t>(bytes.begin(), bytes.size())); }

  void ResetBuffers();
  // 'R' and 599 'o', then waits until the send tick has drained them (about 3 s).
  void ResetSequence();
  void HoldBoard() override;
  void RunBoard() override;

  // Waits in 77 ms polls until `count` reply bytes are unread; after 32 polls
  // without them the board counts as silent and the driver's reaction runs.
  void AwaitReply(int32_t count);
  // Up to destination.size() unread bytes; returns how many came.
  size_t TakeBytes(std::span<uint8_t> destination) { return buffer_.Take(destination); }
  // One byte of the board's stream, waiting for it as for a reply.
  uint8_t NextStreamByte();
  [[noreturn]] void ReplyTimedOut();

  // 'T': the answer, and the features when the type is listed.
  TypeAnswer CheckBoardType(BoardFeatures& features);
  // 'e': always 1 (a silent board ends the process in the wait).
  int ReadIdentification(IdentificationBytes& identification);
  // 'd': 1 when the checksum holds.
  int DownloadCalibration(CalibrationBlockBytes& block) override;
  // 'v': fills in byte 255; 1 when the board answers '3'.
  int UploadCalibration(CalibrationBlockBytes& block) override;
  // 'g': 1 when the board acknowledges the frame with four 0x11.
  int UploadOutline(OutlineTables tables, const BoardFeatures& features) override;

  void RaiseSensitivity(const BoardFeatures& features);
  void RestoreSensitivity(const BoardFeatures& features) override;
  void BackgroundDetect(const BoardFeatures& features) override;

 private:
  CommandQueue& queue_;
  ReceiveBuffer& buffer_;
  shared::SharedBlock& block_;
  UsbBoardPorts ports_;
};

}  // namespace wb::link
