// The whole build from grid values that another process, a file or the board
// may have left anywhere: the target layout from the block's counts, margin
// and the screen size, the tables from the measured camera values and the
// inverse grid, the screen outline, and the frame that carries it to the
// board. BuildTables takes some 25 ms, so this target runs far fewer inputs
// than the others.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/position_tables.h"
#include "engine/reference_grid.h"
#include "fuzz/support/layout_checks.h"
#include "fuzz/support/quiet_ports.h"
#include "link/outline_frame.h"
#include "shared/shared_block.h"

namespace {

// Camera values as they reach the grid: words / 65 from the board's block,
// or the means of captured samples (below 2400 and 2000).
double CameraValue(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.ConsumeIntegral<uint16_t>() * 0.015384615384615385
                             : input.ConsumeFloatingPointInRange<double>(10.0, 2400.0);
}

constexpr int32_t kShortAxis = 12;

// Node counts around both limits of the tables (2..800), or short ones.
int32_t GridCount(FuzzedDataProvider& input) {
  constexpr int32_t kEdges[] = {-1, 0, 1, 2, 3, 250, 342, 600, 799, 800, 801, 65536};
  return input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(0, kShortAxis)
                             : kEdges[input.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* tables = new wb::engine::PositionTables();
  FuzzedDataProvider input(data, size);
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietScreen screen;
  screen.size = {input.ConsumeIntegral<int32_t>(), input.ConsumeIntegral<int32_t>()};
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  block.SetGrid(input.ConsumeIntegralInRange<int32_t>(-2, 9), input.ConsumeIntegralInRange<int32_t>(-2, 9),
                input.ConsumeIntegral<int32_t>());
  tables->SetInverseGrid({}, diagnostics);  // what a new process starts from
  tables->SetInverseGrid({GridCount(input), GridCount(input), input.ConsumeIntegralInRange<int32_t>(-1, 2500),
                          input.ConsumeIntegralInRange<int32_t>(-1, 2500), input.ConsumeBool() ? 750 : 1013},
                         diagnostics);
  // One search per inverse node: a full 800 x 800 grid takes seconds under the
  // sanitizers, so at most one axis is long; both ends of every axis are still met.
  if (tables->Inverse().GridCountA > kShortAxis && tables->Inverse().GridCountB > kShortAxis) {
    wb::engine::InverseGrid slim = tables->Inverse();
    slim.GridCountB = kShortAxis;
    tables->SetInverseGrid(slim, diagnostics);
  }

  wb::engine::ReferenceGrid grid;
  wb::engine::LayoutTargets(grid, block, screen, diagnostics, input.ConsumeFloatingPointInRange<float>(0, 100),
                            input.ConsumeFloatingPointInRange<float>(0, 100));
  wb::fuzz::CheckLayout(grid);
  for (int32_t k = 0; k < grid.RefNx * grid.RefNy; ++k) {
    grid.Ul[k] = CameraValue(input);
    grid.Vl[k] = CameraValue(input);
  }
  tables->BuildTables(grid, diagnostics, {/*workers=*/1, /*allowAvx2=*/true});
  tables->BuildScreenOutline(grid);

  wb::link::OutlineTables outline{tables->UpperOutline(), tables->LowerOutline()};
  const auto frame = wb::link::PrepareOutlineFrame(outline, input.ConsumeIntegralInRange<int32_t>(-1, 5));
  if (!wb::link::OutlineFrameSumHolds(frame)) wb::fuzz::InvariantBroken();

  // A few samples through the finished tables.
  while (input.remaining_bytes() >= 4) {
    const double u = input.ConsumeIntegral<uint16_t>() * 0.03125;
    const double v = input.ConsumeIntegral<uint16_t>() * 0.0625;
    if (const auto point = tables->MapToScreen(grid, u, v);
        point && !(std::isfinite(point->X) && std::isfinite(point->Y)))
      wb::fuzz::InvariantBroken();
  }
  return 0;
}
