// config.txt of a driver running without the tray, read into the block and
// laid out as the calibration run and the start-up would lay it out.
#include <cstddef>
#include <cstdint>

#include "datafiles/standalone_config.h"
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
  const auto variant = data[0] & 1 ? wb::datafiles::DriverVariant::kSerial : wb::datafiles::DriverVariant::kUsb;
  wb::datafiles::ApplyStandaloneConfig(variant, files, diagnostics, block);
  wb::engine::ReferenceGrid grid;
  wb::fuzz::LayOutAndCheck(grid, block, screen, diagnostics);
  return 0;
}
