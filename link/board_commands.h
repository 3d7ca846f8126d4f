#pragma once
// The board commands the drivers' common steps use, on either link. Each
// link's board implements them in its own way (queued reports or direct
// port writes) with the same results.
#include "link/board_features.h"
#include "link/board_formats.h"
#include "link/outline_frame.h"

namespace wb::link {

class BoardCommands {
 public:
  virtual ~BoardCommands() = default;
  // 'd': 1 when the whole block came and its checksum holds.
  virtual int DownloadCalibration(CalibrationBlockBytes& block) = 0;
  // 'v': seals the block and writes it; the result only goes into the log.
  virtual int UploadCalibration(CalibrationBlockBytes& block) = 0;
  // 'g': 1 when the board acknowledges the frame.
  virtual int UploadOutline(OutlineTables tables, const BoardFeatures& features) = 0;
  virtual void HoldBoard() = 0;
  virtual void RunBoard() = 0;
  virtual void RestoreSensitivity(const BoardFeatures& features) = 0;
  virtual void BackgroundDetect(const BoardFeatures& features) = 0;
};

}  // namespace wb::link
