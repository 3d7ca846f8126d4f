#pragma once
// The serial driver's forms of the board commands: each is a direct write,
// a fixed sleep and a read that ends on the port's time-outs. Short replies
// are failures the caller decides about; only a board that does not say
// what type it is ends the process here.
#include <array>
#include <cstdint>
#include <span>

#include "datafiles/camera_settings.h"
#include "link/board_features.h"
#include "link/board_formats.h"
#include "link/outline_frame.h"
#include "link/serial_link.h"
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/files.h"
#include <optional>

#include "platform/ports/threads.h"
#include "platform/ports/user_signals.h"
#include "link/board_commands.h"
#include "shared/shared_block.h"

namespace wb::link {

struct SerialBoardPorts {
  platform::Clock& clock;
  platform::Diagnostics& diagnostics;
  platform::Notices& notices;
  platform::Files& files;
};

class SerialBoard final : public BoardCommands {
 public:
  SerialBoard(SerialLink& link, SerialBoardPorts ports) : link_(link), ports_(ports) {}

  // 'T': the board's type and features; stores type and version in the
  // block. Nothing for a short, malformed or unlisted reply, whose box has
  // been shown and line logged.
  std::optional<BoardFeatures> CheckBoardType(shared::SharedBlock& block);
  // 'e': 1 when the check word holds or the block is blank, else 0. The
  // buffer keeps whatever arrived either way, for the "ENC=" line.
  int ReadIdentification(IdentificationBytes& identification);
  // 'd': 1 when all 256 bytes came and the checksum holds.
  int DownloadCalibration(CalibrationBlockBytes& block) override;
  // 'v': zeroes the reserved bytes 240..247 and seals byte 255. The reply
  // byte is only logged; 0 only when the block could not be written.
  int UploadCalibration(CalibrationBlockBytes& block) override;
  // 'g': the outline frame word by word, then six 'o'; 1 when the board
  // acknowledges with four 0x11.
  int UploadOutline(OutlineTables tables, const BoardFeatures& features) override;
  // HoldBoard, then the full-range outline (lower values 0).
  int UploadDefaultOutline(const BoardFeatures& features);

  void HoldBoard() override;
  void RunBoard() override;

  // Camera set-up from cam.dat at start-up ('c' register writes).
  void ConfigureCamera();
  // The light test's sensitivity switch: the raised cam.dat register on DX
  // boards, '8' 0x01 / 0x00 on the others.
  void RaiseSensitivity(const BoardFeatures& features, int32_t maxW);
  void RestoreSensitivity(const BoardFeatures& features) override;
  // 'B' with the waits the board type needs to see its background again.
  void BackgroundDetect(const BoardFeatures& features) override;

  SerialLink& Link() { return link_; }

 private:
  void WriteSensitivityRegister(const BoardFeatures& features, bool raised, int32_t maxW);

  SerialLink& link_;
  SerialBoardPorts ports_;
};

}  // namespace wb::link
