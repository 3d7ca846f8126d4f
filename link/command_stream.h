#pragma once
// Follows the bytes a host sends to the board the way the board reads them:
// command letters, and the data some of them carry, which is never a
// command (the calibration block after 'v', the outline frame after 'g',
// three bytes after 'c', 0x00 or 0x01 after '8'). A data block the host
// gives up half-way ends after the board's silence time-out, as on the board.
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/board_command_letters.h"
#include "link/board_formats.h"

namespace wb::link {

class CommandStream {
 public:
  static constexpr uint32_t kDataTimeoutMs = 1500;
  static constexpr size_t kRegisterArgumentBytes = 3;

  // What follows 'g' on this link: the frame (USB), or the frame and six filler bytes (serial).
  explicit CommandStream(size_t outlineFrameBytes) : outlineFrameBytes_(outlineFrameBytes) {}

  // Calls onCommand(letter) for each command among `bytes`, sent at `timeMs`.
  template <typename OnCommand>
  void Feed(uint32_t timeMs, std::span<const uint8_t> bytes, OnCommand&& onCommand) {
    if (bytes.empty()) return;
    if (dataLeft_ > 0 && timeMs - lastSentMs_ > kDataTimeoutMs) dataLeft_ = 0;
    lastSentMs_ = timeMs;
    for (const uint8_t byte : bytes) {
      if (sensitivityArgument_) {
        sensitivityArgument_ = false;
        if (byte <= 1) continue;  // '8' 0x00 or '8' 0x01; anything else is a command again
      }
      if (dataLeft_ > 0) {
        --dataLeft_;
        continue;
      }
      switch (byte) {
        case command::kUpload: dataLeft_ = kCalibrationBlockBytes; break;
        case command::kOutline: dataLeft_ = outlineFrameBytes_; break;
        case command::kCameraRegister: dataLeft_ = kRegisterArgumentBytes; break;
        case command::kSensitivity: sensitivityArgument_ = true; break;
        default: break;
      }
      onCommand(byte);
    }
  }

 private:
  size_t outlineFrameBytes_;
  size_t dataLeft_ = 0;
  bool sensitivityArgument_ = false;
  uint32_t lastSentMs_ = 0;
};

}  // namespace wb::link
