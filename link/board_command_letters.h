#pragma once
// The receiver's single-byte commands, the same on USB and serial links.
// A command's data bytes, where it has any, follow its letter.
#include <cstdint>
#include <optional>

namespace wb::link::command {

constexpr uint8_t kTypeQuery = 'T';          // answer: the 4-byte type reply
constexpr uint8_t kIdentify = 'e';           // answer: the 64-byte identification block
constexpr uint8_t kDownload = 'd';           // answer: the 256-byte calibration block and its checksum
constexpr uint8_t kUpload = 'v';             // followed by a calibration block; answer 'v' and a status
constexpr uint8_t kOutline = 'g';            // followed by the outline frame
constexpr uint8_t kCameraRegister = 'c';     // camera set-up on the serial board type that needs it
constexpr uint8_t kRun = 'r';                // start streaming samples
constexpr uint8_t kHold = 'p';               // stop streaming
constexpr uint8_t kReset = 'R';              // starts the reset sequence, filler follows
constexpr uint8_t kFiller = 'o';             // ends whatever command the board may still be collecting
constexpr uint8_t kBackgroundDetect = 'B';   // learn the background light anew
constexpr uint8_t kQuickOpen = 'j';          // light-test set-up of boards that have it
constexpr uint8_t kSensitivity = '8';        // with 0x01 raises, with 0x00 restores the sensitivity
constexpr uint8_t kLightTestFollowUp = '7';  // sent after the light-test set-up on some types

// The command byte a CommandRequest code asks a driver to send: codes 1..4
// ask for '7', '8', '5' and '6'; any other code asks for nothing.
constexpr std::optional<uint8_t> RequestedCommand(int32_t requestCode) {
  constexpr uint8_t kRequestBytes[4] = {'7', '8', '5', '6'};
  if (requestCode < 1 || requestCode > 4) return std::nullopt;
  return kRequestBytes[requestCode - 1];
}

// The outline upload's replies: the first reply opens with kOutlineReady,
// and the board acknowledges a frame with four kOutlineAcknowledge.
constexpr uint8_t kOutlineReady = 0xBB;
constexpr uint8_t kOutlineAcknowledge = 0x11;

}  // namespace wb::link::command
