#pragma once
// What every target layout must give, whatever the block, the files or the
// screen held: counts the tables can hold, a margin the calibration block can
// store, and finite, increasing nodes and targets on the screen.
#include <cmath>

#include "engine/reference_grid.h"
#include "fuzz/support/memory_files.h"

namespace wb::fuzz {

inline void CheckAxis(int32_t count, int32_t screenExtent, double normalizedExtent,
                      const std::array<int32_t, engine::kMaxGridSide>& pixels,
                      const std::array<double, engine::kMaxGridSide>& nodes) {
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(nodes[i]) || nodes[i] <= 0 || nodes[i] >= normalizedExtent) InvariantBroken();
    if (pixels[i] < 0 || pixels[i] > screenExtent) InvariantBroken();
    if (i > 0 && (nodes[i] <= nodes[i - 1] || pixels[i] < pixels[i - 1])) InvariantBroken();
  }
}

inline void CheckLayout(const engine::ReferenceGrid& grid) {
  if (grid.RefNx < engine::kMinGridSide || grid.RefNx > engine::kMaxGridSide) InvariantBroken();
  if (grid.RefNy < engine::kMinGridSide || grid.RefNy > grid.RefNx) InvariantBroken();
  if (grid.sideSpace < 1 || grid.sideSpace > engine::kMaxSideSpace) InvariantBroken();
  if (grid.scrX < 1 || grid.scrX > engine::kMaxScreenSide || grid.scrY < 1 || grid.scrY > engine::kMaxScreenSide)
    InvariantBroken();
  CheckAxis(grid.RefNx, grid.scrX, engine::kNormalizedWidth, grid.columnX, grid.columnNode);
  CheckAxis(grid.RefNy, grid.scrY, engine::kNormalizedHeight, grid.rowY, grid.rowNode);
}

// Lays the targets out from the block on the screen as the start-up and a
// calibration run do (no target shift), and checks what came out.
inline void LayOutAndCheck(engine::ReferenceGrid& grid, const shared::SharedBlock& block, platform::Screen& screen,
                           platform::Diagnostics& diagnostics) {
  engine::LayoutTargets(grid, block, screen, diagnostics, 0, 0);
  CheckLayout(grid);
}

}  // namespace wb::fuzz
