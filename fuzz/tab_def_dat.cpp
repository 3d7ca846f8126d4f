// TAB_Def.dat over the board type's grid, and the tables taking the result.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "datafiles/table_definition.h"
#include "engine/position_tables.h"
#include "fuzz/support/memory_files.h"
#include "fuzz/support/quiet_ports.h"
#include "shared/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once: the tables are some 24 MB.
  static auto* tables = new wb::engine::PositionTables();
  if (size < 1) return 0;
  wb::fuzz::MemoryFiles files(data + 1, size - 1, wb::fuzz::PieceSize(data[0]));
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  // The two grids of the board types' table.
  const wb::datafiles::SampleGrid boardGrid =
      data[0] & 1 ? wb::datafiles::SampleGrid{342, 600, 3, 1} : wb::datafiles::SampleGrid{250, 250, 3, 3};
  const wb::datafiles::SampleGrid grid = wb::datafiles::ReadTableDefinition(files, diagnostics, block, boardGrid);
  tables->SetInverseGrid({grid.uNodeCount, grid.vNodeCount, grid.uNodeStep, grid.vNodeStep, 750}, diagnostics);
  const wb::engine::InverseGrid& taken = tables->Inverse();
  if (taken.GridCountA < 2 || taken.GridCountA > wb::engine::kInverseCapacity || taken.GridCountB < 2 ||
      taken.GridCountB > wb::engine::kInverseCapacity || taken.GridStepA < 1 || taken.GridStepB < 1) {
    wb::fuzz::InvariantBroken();
  }
  // A sample at the far corner of the grid must stay inside the tables.
  wb::engine::ReferenceGrid layout;
  (void)tables->MapToScreen(layout, (taken.GridCountA - 1.5) * taken.GridStepA,
                            (taken.GridCountB - 1.5) * taken.GridStepB);
  return 0;
}
