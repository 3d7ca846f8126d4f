#pragma once
// TAB_Def.dat: four decimal integers that may replace the sample grid the
// board type selects (node counts and steps of the two camera axes).
#include <cstdint>

#include "platform/ports/diagnostics.h"
#include "platform/ports/files.h"
#include "shared/shared_block.h"

namespace wb::datafiles {

struct SampleGrid {
  int32_t uNodeCount = 0;
  int32_t vNodeCount = 0;
  int32_t uNodeStep = 0;
  int32_t vNodeStep = 0;
  bool operator==(const SampleGrid&) const = default;
};

// The inverse tables hold 800 nodes per axis.
constexpr int32_t kMaxGridCount = 800;
// Raw camera u stays below 2400: a larger step would leave a single node in
// range. The limit also keeps count × step well inside int32.
constexpr int32_t kMaxGridStep = 2400;

// Reads TAB_Def.dat beside the program over `boardGrid`. Reading stops at
// the first value that does not convert. A value outside 1..kMaxGridCount
// (counts) or 1..kMaxGridStep (steps) is logged and the board's value kept.
// Always logs the board type and version (from the block) with the grid.
SampleGrid ReadTableDefinition(platform::Files& files, platform::Diagnostics& diagnostics,
                               const shared::SharedBlock& block, const SampleGrid& boardGrid);

}  // namespace wb::datafiles
