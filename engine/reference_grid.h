#pragma once
// The calibration grid: the targets the user touches on the screen, the
// camera coordinates the pen produced at each, the 256-byte record the board
// keeps them in, and where the targets and interpolation nodes lie.
#include <array>
#include <cstdint>
#include <span>

#include "platform/ports/diagnostics.h"
#include "platform/ports/screen.h"
#include "shared/shared_block.h"

namespace wb::engine {

constexpr int32_t kMinGridSide = 3;
constexpr int32_t kMaxGridSide = 7;
constexpr int32_t kMaxTargets = kMaxGridSide * kMaxGridSide;
constexpr size_t kCalibrationBlockSize = 256;

// The calibration block keeps the margin in one byte: a larger one would come
// back from the board as another margin.
constexpr int32_t kMaxSideSpace = 255;
// A wider screen has more pixels than the absolute pointer range (0..65535)
// can address; the limit also keeps the outline's edge sums inside int32.
constexpr int32_t kMaxScreenSide = 65535;

// What the engine falls back to when the stored grid cannot be used.
constexpr int32_t kFallbackRefNx = 4;
constexpr int32_t kFallbackRefNy = 3;
constexpr int32_t kFallbackSideSpace = 5;

// Size of the normalized space the tables are built in.
constexpr double kNormalizedWidth = 1024.0;
constexpr double kNormalizedHeight = 768.0;

struct ReferenceGrid {
  // The engine's own counts, set by LayoutTargets (3..7, rows <= columns).
  int32_t RefNx = kFallbackRefNx;
  int32_t RefNy = kFallbackRefNy;
  int32_t sideSpace = kFallbackSideSpace;

  // Camera coordinates measured at target k = row * RefNx + column.
  std::array<double, kMaxTargets> Ul{};
  std::array<double, kMaxTargets> Vl{};

  // Target positions in screen pixels.
  std::array<int32_t, kMaxGridSide> columnX{};
  std::array<int32_t, kMaxGridSide> rowY{};
  // The same targets in the normalized 1024 x 768 space: interpolation nodes.
  std::array<double, kMaxGridSide> columnNode{};
  std::array<double, kMaxGridSide> rowNode{};

  int32_t scrX = 1024;
  int32_t scrY = 768;
  double scaleX = 1.0;  // pixels per normalized unit
  double scaleY = 1.0;
  double pointerX = 0.0;  // absolute pointer units (0..65535) per pixel
  double pointerY = 0.0;

  // Accepted window around the screen (HW.txt tolerances).
  double spX = 0.0;
  double spY = 0.0;

  bool InsideAcceptedWindow(double X, double Y) const {
    return -spX < X && X < scrX + spX && -spY < Y && Y < scrY + spY;
  }
};

// Decodes and checks a CalibrationBlock. Writes RefNx, RefNy and sideSpace to
// the shared block; on success fills Ul and Vl and returns 1. An invalid block
// resets the shared grid to 4 x 3, sideSpace 5, leaves Ul/Vl and returns 0.
// `channel` only appears in the log lines.
int ParseCalibrationBlock(std::span<const uint8_t, kCalibrationBlockSize> block, char channel, ReferenceGrid& grid,
                          shared::SharedBlock& sharedBlock, platform::Diagnostics& diagnostics);

// The CalibrationBlock of the current grid; byte 255 (the checksum) is left
// as filler for the upload to fill in.
void BuildCalibrationBlock(const ReferenceGrid& grid, std::span<uint8_t, kCalibrationBlockSize> block);

// Takes the grid size from the shared block and computes target positions,
// nodes, scales and the accepted window for the current screen. Values that
// would break the layout (counts below 3, sideSpace outside 1..255, a screen
// side outside 1..65535) are replaced by safe ones, with a log line naming the
// replacement.
void LayoutTargets(ReferenceGrid& grid, const shared::SharedBlock& sharedBlock, platform::Screen& screen,
                   platform::Diagnostics& diagnostics, double spX, double spY);

}  // namespace wb::engine
