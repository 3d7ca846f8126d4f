#include "engine/inverse_search.h"
#include "engine/inverse_search_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "tests/support/camera_fixture.h"

namespace wb::engine {
namespace {

// The forward stage of a 4 x 3 grid seen by the synthetic camera, its rows
// in order of u or folded.
std::unique_ptr<InverseSearch> ForwardStageBuilt(bool folded, int workers, bool allowAvx2) {
  ReferenceGrid grid = testing::MeasuredGrid(4, 3, 5, testing::SyntheticCamera{});
  if (folded) testing::FoldedRows(grid);
  auto search = std::make_unique<InverseSearch>();
  search->BuildRowTables(grid);
  search->BuildColumnTables(grid);
  search->BuildForwardPlanes(workers, allowAvx2);
  return search;
}

// The search resolves a medium row over a few cells around the node line's
// crossing only when every other cell of the row lies at least the kept gap
// from the line. A gap too large would skip a cell that could be nearer, and
// the tables would then differ from the plain scan in a few nodes only, so
// every cell of every row is checked here, with rows in order of u and
// folded.
TEST(MediumCrossings, CellsOutsideEachWindowLieAtLeastItsGapFromTheLine) {
  constexpr int kStep = 5;
  for (const bool folded : {false, true}) {
    const std::unique_ptr<InverseSearch> search = ForwardStageBuilt(folded, 1, false);
    auto line = std::make_unique<inverse_search_detail::MediumCrossings>();
    for (const double u : {-40.0, 0.0, 211.5, 512.0, 777.25, 1024.0, 3000.0}) {
      search->FindMediumCrossings(u, *line);
      const struct {
        const char* name;
        int32_t cells;
        const inverse_search_detail::WindowAroundCrossing& window;
      } windows[] = {{"narrow", inverse_search_detail::kNarrowCells, line->narrow},
                     {"wide", inverse_search_detail::kWideCells, line->wide}};
      int violations = 0;
      std::ostringstream firstViolation;
      for (const auto& [name, cells, window] : windows)
        for (int32_t jj = 0; jj < inverse_search_detail::kMediumRows; ++jj) {
          const int32_t first = window.first[jj];
          ASSERT_TRUE(first >= 0 && first + cells <= inverse_search_detail::kMediumColumns) << name << " row " << jj;
          for (int32_t ii = 0; ii < inverse_search_detail::kMediumColumns; ++ii) {
            if (ii >= first && ii < first + cells) continue;
            const double du = std::fabs(search->ForwardU(ii * kStep, jj * kStep) - u);
            if (du >= window.farGap[jj]) continue;
            if (violations++ == 0)
              firstViolation << name << " row " << jj << " cell " << ii << ": |du| " << du << " < gap "
                             << window.farGap[jj];
          }
        }
      EXPECT_EQ(violations, 0) << (folded ? "folded, " : "") << "u = " << u << ", first: " << firstViolation.str();
    }
  }
}

// A row is skipped when the bound from its window's range exceeds the best,
// so a range that misses a cell could skip the nearest one, while the
// tables would differ only in the few nodes whose answer lies there. Every
// range of both stages is compared with its cells (built by two workers),
// with rows in order of u and folded.
TEST(RowBounds, EveryWindowRangeIsTheRangeOfItsCells) {
  using namespace inverse_search_detail;
  for (const bool folded : {false, true}) {
    const std::unique_ptr<InverseSearch> search = ForwardStageBuilt(folded, 2, true);
    struct Expected {
      double uMin = kInfinity, uMax = -kInfinity, vMin = kInfinity, vMax = -kInfinity;
      void Add(double u, double v) {
        uMin = std::min(uMin, u), uMax = std::max(uMax, u), vMin = std::min(vMin, v), vMax = std::max(vMax, v);
      }
    };
    int mismatches = 0;
    std::ostringstream first;
    auto compare = [&](const char* stage, int32_t window, int32_t row, const Expected& expected,
                       const InverseSearch::WindowRange& range) {
      if (range.uMin == expected.uMin && range.uMax == expected.uMax && range.vMin == expected.vMin &&
          range.vMax == expected.vMax)
        return;
      if (mismatches++ == 0)
        first << stage << " window " << window << " row " << row << ": u " << range.uMin << ".." << range.uMax << " v "
              << range.vMin << ".." << range.vMax << ", cells u " << expected.uMin << ".." << expected.uMax << " v "
              << expected.vMin << ".." << expected.vMax;
    };
    for (int32_t centre = 0; centre < kStep5Columns; ++centre)
      for (int32_t jj = 0; jj < kStep5Rows; ++jj) {
        Expected cells;
        for (int32_t ii = std::max(centre - kMediumWindowHalf, 0);
             ii < std::min(centre + kMediumWindowHalf, kStep5Columns); ++ii)
          cells.Add(search->ForwardU(ii * kMediumStep, jj * kMediumStep),
                    search->ForwardV(ii * kMediumStep, jj * kMediumStep));
        compare("medium", centre, jj, cells, search->MediumWindowRange(centre, jj));
      }
    for (int32_t pair = 0; pair < kBlocks; ++pair)
      for (int32_t j = 0; j < H; ++j) {
        Expected cells;
        for (int32_t i = std::max(pair * kBlock - kBlock, 0); i < std::min(pair * kBlock + kBlock, W); ++i)
          cells.Add(search->ForwardU(i, j), search->ForwardV(i, j));
        compare("fine", pair, j, cells, search->PairRange(pair, j));
      }
    EXPECT_EQ(mismatches, 0) << (folded ? "folded, " : "") << "first: " << first.str();
  }
}

}  // namespace
}  // namespace wb::engine
