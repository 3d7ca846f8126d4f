// The whole build from grid values that another process, a file or the board
// may have left anywhere: the target layout from the block's counts, margin
// and the screen size, the tables from the measured camera values and the
// inverse grid, the screen outline, and the frame that carries it to the
// board.
//
// The build's stages run over fixed-size tables whatever the values (the
// forward planes alone are 1084 x 828 points, some 25 ms), so they run on a
// schedule: the forward planes from the input's grid and one whole node
// column (up to 800 searches) on every 4096th input, the screen outline on
// every 1024th, the row and column tables on every 64th; a slim node column
// and a single search (each prepares a whole search line, a fraction of a
// millisecond here) and the outline frame on every 8th. Every input takes
// the layout, the inverse grid and the mapping over whatever was built last:
// a search or mapping must stay in bounds over any tables, so each input
// still checks what its own values do.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/inverse_search.h"
#include "engine/position_tables.h"
#include "engine/reference_grid.h"
#include "fuzz/support/layout_checks.h"
#include "fuzz/support/outline_check.h"
#include "fuzz/support/quiet_ports.h"
#include "link/outline_frame.h"
#include "shared/shared_block.h"

namespace {

using wb::engine::InverseSearch;
using wb::engine::kInverseCapacity;

constexpr uint64_t kInputsPerForwardBuild = 4096;
constexpr uint64_t kInputsPerOutline = 1024;
constexpr uint64_t kInputsPerRowAndColumnTables = 64;
constexpr uint64_t kInputsPerWholeNodeColumn = 4096;
constexpr uint64_t kInputsPerSearch = 8;
constexpr int32_t kShortAxis = 12;
constexpr int32_t kSlimColumnNodes = 2;
constexpr int kSamplesPerInput = 8;

// Camera values as they reach the grid: words / 65 from the board's block,
// or the means of captured samples (below 2400 and 2000).
double CameraValue(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.ConsumeIntegral<uint16_t>() * 0.015384615384615385
                             : input.ConsumeFloatingPointInRange<double>(10.0, 2400.0);
}

// Node counts around both limits of the tables (2..800), or short ones.
int32_t GridCount(FuzzedDataProvider& input) {
  constexpr int32_t kEdges[] = {-1, 0, 1, 2, 3, 250, 342, 600, 799, 800, 801, 65536};
  return input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(0, kShortAxis)
                             : kEdges[input.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
}

// What a process builds once and keeps: the search's planes and aids, the
// node tables, and the engine's tables for the layout-dependent steps.
struct Built {
  InverseSearch search;
  std::vector<int16_t> xNodes = std::vector<int16_t>(size_t{kInverseCapacity} * kInverseCapacity);
  std::vector<int16_t> yNodes = std::vector<int16_t>(size_t{kInverseCapacity} * kInverseCapacity);
  wb::engine::PositionTables tables;
  uint64_t inputs = 0;
};

// One node column of the inverse grid the tables took, whole or cut to a
// few nodes; its writes land inside the node tables whatever the counts.
void FindNodeColumn(Built& built, int32_t anyColumn, bool whole) {
  const wb::engine::InverseGrid& inverse = built.tables.Inverse();
  const int32_t column =
      static_cast<int32_t>(static_cast<uint32_t>(anyColumn) % static_cast<uint32_t>(inverse.GridCountA));
  const int32_t countB = whole ? inverse.GridCountB : std::min(inverse.GridCountB, kSlimColumnNodes);
  built.search.FindNodes(
      {countB, inverse.GridStepA, inverse.GridStepB, kInverseCapacity, built.xNodes.data(), built.yNodes.data()},
      column, column + 1, /*allowAvx2=*/true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* built = new Built();
  const uint64_t inputNumber = built->inputs++;
  FuzzedDataProvider input(data, size);
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietScreen screen;
  screen.size = {input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>()};
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  block.SetGrid(input.ConsumeIntegralInRange<int32_t>(-2, 9), input.ConsumeIntegralInRange<int32_t>(-2, 9),
                input.ConsumeIntegral<int32_t>());
  built->tables.SetInverseGrid({}, diagnostics);  // what a new process starts from
  built->tables.SetInverseGrid({GridCount(input), GridCount(input), input.ConsumeIntegralInRange<int32_t>(-1, 2500),
                                input.ConsumeIntegralInRange<int32_t>(-1, 2500), input.ConsumeBool() ? 750 : 1013},
                               diagnostics);

  wb::engine::ReferenceGrid grid;
  wb::engine::LayoutTargets(grid, block, screen, diagnostics, input.ConsumeFloatingPointInRange<float>(0, 100),
                            input.ConsumeFloatingPointInRange<float>(0, 100));
  wb::fuzz::CheckLayout(grid);
  for (int32_t k = 0; k < grid.RefNx * grid.RefNy; ++k) {
    grid.Ul[k] = CameraValue(input);
    grid.Vl[k] = CameraValue(input);
  }
  auto due = [inputNumber](uint64_t every) { return inputNumber % every == 0; };
  if (due(kInputsPerRowAndColumnTables)) {
    built->search.BuildRowTables(grid);
    built->search.BuildColumnTables(grid);
  }
  if (due(kInputsPerForwardBuild)) built->search.BuildForwardPlanes(/*workers=*/1, /*allowAvx2=*/true);
  const int32_t column = input.ConsumeIntegral<int32_t>();
  if (due(kInputsPerSearch)) FindNodeColumn(*built, column, /*whole=*/due(kInputsPerWholeNodeColumn));

  if (due(kInputsPerOutline)) built->tables.BuildScreenOutline(grid);
  const int32_t frameMode = input.ConsumeIntegralInRange<int32_t>(-1, 5);
  if (due(kInputsPerSearch)) {
    const wb::link::OutlineTables computed{built->tables.UpperOutline(), built->tables.LowerOutline()};
    wb::link::OutlineTables outline = computed;
    const auto frame = wb::link::PrepareOutlineFrame(outline, frameMode);
    wb::fuzz::CheckOutlineFrame(computed, frameMode, frame);
    wb::fuzz::CheckPreparedTables(computed, frameMode, outline);
  }

  // A few samples through the tables, the first through the search too
  // (a search costs tens of microseconds here, so a long input does not make
  // a slow one).
  for (int sample = 0; sample < kSamplesPerInput && input.remaining_bytes() >= 4; ++sample) {
    const double u = input.ConsumeIntegral<uint16_t>() * 0.03125;
    const double v = input.ConsumeIntegral<uint16_t>() * 0.0625;
    if (sample == 0 && due(kInputsPerSearch)) (void)built->search.Find(u, v);
    if (const auto point = built->tables.MapToScreen(grid, u, v);
        point && !(std::isfinite(point->X) && std::isfinite(point->Y)))
      wb::fuzz::InvariantBroken();
  }
  return 0;
}
