// The 256-byte calibration block as the board hands it back: decoded, laid
// out, built again and decoded again. What the block held must come back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/reference_grid.h"
#include "fuzz/support/layout_checks.h"
#include "fuzz/support/quiet_ports.h"
#include "shared/shared_block.h"

using wb::engine::kCalibrationBlockSize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, kCalibrationBlockSize> stored;
  stored.fill(0x6F);
  std::copy_n(data, std::min(size, stored.size()), stored.begin());
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietScreen screen;
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  wb::engine::ReferenceGrid grid;
  const int valid = wb::engine::ParseCalibrationBlock(stored, 'B', grid, block, diagnostics);
  wb::fuzz::LayOutAndCheck(grid, block, screen, diagnostics);
  if (!valid) return 0;

  std::array<uint8_t, kCalibrationBlockSize> rebuilt;
  wb::engine::BuildCalibrationBlock(grid, rebuilt);
  wb::engine::ReferenceGrid reparsed;
  if (wb::engine::ParseCalibrationBlock(rebuilt, 'B', reparsed, block, diagnostics) != 1) wb::fuzz::InvariantBroken();
  // The board must give back the layout the run used.
  if (block.RefNx() != grid.RefNx || block.RefNy() != grid.RefNy || block.SideSpace() != grid.sideSpace)
    wb::fuzz::InvariantBroken();
  return 0;
}
