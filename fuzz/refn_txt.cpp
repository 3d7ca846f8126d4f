// refN.txt, the tray's calibration margin, and the layout it leads to once
// the tray has written it into the block.
#include <cstddef>
#include <cstdint>

#include "datafiles/calibration_margin.h"
#include "engine/reference_grid.h"
#include "fuzz/support/layout_checks.h"
#include "fuzz/support/quiet_ports.h"
#include "shared/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  wb::fuzz::MemoryFiles files(data + 1, size - 1, wb::fuzz::PieceSize(data[0]));
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietScreen screen;
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  const int32_t margin = wb::datafiles::ReadCalibrationMargin(files);
  // The tray's 9- or 12-point grids.
  block.SetGrid(data[0] & 1 ? 4 : 3, 3, margin);
  wb::engine::ReferenceGrid grid;
  wb::fuzz::LayOutAndCheck(grid, block, screen, diagnostics);
  return 0;
}
