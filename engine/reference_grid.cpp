#include "engine/reference_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "shared/debug_log.h"

namespace wb::engine {
namespace {

constexpr uint8_t kBlockFiller = 0x6F;  // 'o'
constexpr size_t kHeaderSize = 3;
// Words hold camera coordinates in units of 1/65.
constexpr double kWordScale = 65.0;
constexpr double kWordToCamera = 0.015384615384615385;

uint16_t ReadBlockWord(std::span<const uint8_t, kCalibrationBlockSize> block, size_t offset) {
  return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

void WriteBlockWord(std::span<uint8_t, kCalibrationBlockSize> block, size_t offset, double cameraValue) {
  // trunc(value x 65) kept to its low 16 bits, as the board's word holds it;
  // the clamp only keeps the conversion defined for absurd values.
  const double scaled = std::clamp(cameraValue * kWordScale, -2147483648.0, 2147483647.0);
  const auto word = static_cast<uint32_t>(static_cast<int32_t>(scaled));
  block[offset] = static_cast<uint8_t>(word & 0xFF);
  block[offset + 1] = static_cast<uint8_t>((word >> 8) & 0xFF);
}

void LogValues(platform::Diagnostics& diagnostics, char channel, const char* label, const double* values,
               int32_t count) {
  std::string line = FormatText("%c %s", channel, label);
  for (int32_t k = 0; k < count; ++k) line += FormatText("%5.2f ", values[k]);
  diagnostics.DebugLine(line);
}

bool CountsAreStorable(int32_t refNx, int32_t refNy) {
  const int32_t targets = refNx * refNy;
  return targets >= 9 && targets < 50 && refNx <= kMaxGridSide && refNy <= kMaxGridSide && refNx >= kMinGridSide &&
         refNy >= kMinGridSide;
}

}  // namespace

int ParseCalibrationBlock(std::span<const uint8_t, kCalibrationBlockSize> block, char channel, ReferenceGrid& grid,
                          shared::SharedBlock& sharedBlock, platform::Diagnostics& diagnostics) {
  const int32_t refNy = block[0];
  const int32_t sideSpace = block[1];
  const double dispT = block[2] * 0.1;
  const auto refNx = static_cast<int32_t>(refNy * dispT + 0.5);
  sharedBlock.SetGrid(refNx, refNy, sideSpace);
  LogDebug(diagnostics, " channel %c   RefNxB=%d, RefNyB=%d, sideSpace=%d, dispT=%f", channel, refNx, refNy, sideSpace,
           dispT);

  if (!CountsAreStorable(refNx, refNy)) {
    LogDebug(diagnostics, "refN error!\n");
    sharedBlock.SetGrid(kFallbackRefNx, kFallbackRefNy, kFallbackSideSpace);
    return 0;
  }

  const int32_t targets = refNx * refNy;
  const size_t vOffset = kHeaderSize + 2 * static_cast<size_t>(targets);
  for (int32_t k = 0; k < targets; ++k) {
    grid.Ul[k] = ReadBlockWord(block, kHeaderSize + 2 * k) * kWordToCamera;
    grid.Vl[k] = ReadBlockWord(block, vOffset + 2 * k) * kWordToCamera;
  }
  LogValues(diagnostics, channel, "Ul:", grid.Ul.data(), targets);
  LogValues(diagnostics, channel, "Vl:", grid.Vl.data(), targets);
  return 1;
}

void BuildCalibrationBlock(const ReferenceGrid& grid, std::span<uint8_t, kCalibrationBlockSize> block) {
  std::fill(block.begin(), block.end(), kBlockFiller);
  // LayoutTargets keeps the counts within 3..7, so the words end by byte 198.
  const int32_t refNx = std::clamp(grid.RefNx, kMinGridSide, kMaxGridSide);
  const int32_t refNy = std::clamp(grid.RefNy, kMinGridSide, kMaxGridSide);
  block[0] = static_cast<uint8_t>(refNy);
  block[1] = static_cast<uint8_t>(grid.sideSpace);
  block[2] = static_cast<uint8_t>(refNx * 10 / refNy);
  const int32_t targets = refNx * refNy;
  const size_t vOffset = kHeaderSize + 2 * static_cast<size_t>(targets);
  for (int32_t k = 0; k < targets; ++k) {
    WriteBlockWord(block, kHeaderSize + 2 * k, grid.Ul[k]);
    WriteBlockWord(block, vOffset + 2 * k, grid.Vl[k]);
  }
}

namespace {

// Another process, config.txt or refN.txt may hold anything here; a count
// below 3 or a sideSpace below 1 would divide by zero or index past the grid,
// and a huge sideSpace overflows count x sideSpace into NaN nodes.
void TakeSafeCounts(ReferenceGrid& grid, const shared::SharedBlock& sharedBlock, platform::Diagnostics& diagnostics) {
  int32_t columns = std::min(sharedBlock.RefNx(), kMaxGridSide);
  int32_t rows = std::min(sharedBlock.RefNy(), kMaxGridSide);
  int32_t sideSpace = sharedBlock.SideSpace();
  if (columns < kMinGridSide) {
    LogDebug(diagnostics, "RefNx=%d out of range, using %d\n", columns, kFallbackRefNx);
    columns = kFallbackRefNx;
  }
  if (rows < kMinGridSide) {
    LogDebug(diagnostics, "RefNy=%d out of range, using %d\n", rows, kFallbackRefNy);
    rows = kFallbackRefNy;
  }
  if (sideSpace < 1 || sideSpace > kMaxSideSpace) {
    LogDebug(diagnostics, "sideSpace=%d out of range, using %d\n", sideSpace, kFallbackSideSpace);
    sideSpace = kFallbackSideSpace;
  }
  grid.RefNx = columns;
  grid.RefNy = std::min(rows, columns);  // never more rows than columns
  grid.sideSpace = sideSpace;
}

void TakeScreen(ReferenceGrid& grid, platform::Screen& screen, platform::Diagnostics& diagnostics) {
  const platform::ScreenSize size = screen.PrimarySize();
  grid.scrX = size.width;
  grid.scrY = size.height;
  if (grid.scrX < 1 || grid.scrY < 1 || grid.scrX > kMaxScreenSide || grid.scrY > kMaxScreenSide) {
    LogDebug(diagnostics, "screen %dx%d unusable, using 1024x768\n", grid.scrX, grid.scrY);
    grid.scrX = 1024;
    grid.scrY = 768;
  }
  // A margin under one pixel puts the outermost targets on the screen's edge,
  // and a target on pixel row 0 reaches the calibration screen as a code.
  if ((grid.scrX / grid.RefNx) / grid.sideSpace < 1 || (grid.scrY / grid.RefNy) / grid.sideSpace < 1) {
    LogDebug(diagnostics, "sideSpace=%d out of range, using %d\n", grid.sideSpace, kFallbackSideSpace);
    grid.sideSpace = kFallbackSideSpace;
  }
  LogDebug(diagnostics, "scrX=%d scrY=%d, sideSpace=%d\n", grid.scrX, grid.scrY, grid.sideSpace);
  grid.scaleX = grid.scrX * 0.0009765625;
  grid.scaleY = grid.scrY * 0.0013020833333333333;
  grid.pointerX = 65535.0 / grid.scrX;
  grid.pointerY = 65535.0 / grid.scrY;
}

// Outermost targets 1/(count x sideSpace) of the extent in from each edge,
// the others evenly between them.
void PlaceTargets(int32_t count, int32_t sideSpace, int32_t screenExtent, double normalizedExtent,
                  std::array<int32_t, kMaxGridSide>& pixels, std::array<double, kMaxGridSide>& nodes) {
  const int32_t margin = (screenExtent / count) / sideSpace;
  const double normalizedMargin = normalizedExtent / (count * sideSpace);
  for (int32_t i = 0; i < count; ++i) {
    pixels[i] = static_cast<int32_t>(margin + static_cast<int64_t>(screenExtent - 2 * margin) * i / (count - 1));
    nodes[i] = normalizedMargin + (normalizedExtent - 2 * normalizedMargin) * i / (count - 1);
  }
}

}  // namespace

void LayoutTargets(ReferenceGrid& grid, const shared::SharedBlock& sharedBlock, platform::Screen& screen,
                   platform::Diagnostics& diagnostics, double spX, double spY) {
  TakeSafeCounts(grid, sharedBlock, diagnostics);
  TakeScreen(grid, screen, diagnostics);
  PlaceTargets(grid.RefNx, grid.sideSpace, grid.scrX, kNormalizedWidth, grid.columnX, grid.columnNode);
  PlaceTargets(grid.RefNy, grid.sideSpace, grid.scrY, kNormalizedHeight, grid.rowY, grid.rowNode);
  grid.spX = spX;
  grid.spY = spY;
}

}  // namespace wb::engine
