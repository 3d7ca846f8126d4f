// The search aids: per-row ranges that bound whole rows, the coarse cells
// by v, and the step-5 rows' running extremes of u, built once per table
// build; and the aids of one vertical line u, found once per node column.
#include <algorithm>

#include "engine/inverse_search.h"
#include "engine/inverse_search_detail.h"
#include "engine/simd.h"

namespace wb::engine {

using namespace inverse_search_detail;

void InverseSearch::BuildRowAids(int32_t rowBegin, int32_t rowEnd) {
  BuildFineBounds(rowBegin, rowEnd);
  for (int32_t jj = (rowBegin + kMediumStep - 1) / kMediumStep; jj * kMediumStep < rowEnd; ++jj) {
    BuildStep5Row(jj);
    BuildMediumBounds(jj, jj + 1);
  }
}

void InverseSearch::BuildStep5Row(int32_t jj) {
  double* rowU = &step5U_[jj * kStep5Columns];
  double* rowV = &step5V_[jj * kStep5Columns];
  for (int32_t ii = 0; ii < kStep5Columns; ++ii) {
    const int32_t cell = jj * kMediumStep * W + ii * kMediumStep;
    rowU[ii] = uPlane_[cell];
    rowV[ii] = vPlane_[cell];
  }
  double* highestBefore = &step5HighestUBefore_[jj * (kStep5Columns + 1)];
  double* lowestFrom = &step5LowestUFrom_[jj * (kStep5Columns + 1)];
  highestBefore[0] = -kInfinity;
  for (int32_t ii = 0; ii < kStep5Columns; ++ii) highestBefore[ii + 1] = std::max(highestBefore[ii], rowU[ii]);
  lowestFrom[kStep5Columns] = kInfinity;
  for (int32_t ii = kStep5Columns - 1; ii >= 0; --ii) lowestFrom[ii] = std::min(lowestFrom[ii + 1], rowU[ii]);
}

void InverseSearch::BuildCoarseAids() {
  coarseMagnitude_ = 0;
  for (int32_t r = 0; r < kCoarseRows; ++r)
    for (int32_t c = 0; c < kCoarseColumns; ++c) {
      const int32_t cell = r * kCoarseStep * W + c * kCoarseStep;
      coarseU_[r * kCoarseColumns + c] = uPlane_[cell];
      coarseV_[r * kCoarseColumns + c] = vPlane_[cell];
      coarseMagnitude_ = std::max(coarseMagnitude_, std::fabs(uPlane_[cell]) + std::fabs(vPlane_[cell]));
    }
  auto sortKey = [&](int32_t cell) { return std::isnan(coarseV_[cell]) ? kInfinity : coarseV_[cell]; };
  for (int32_t cell = 0; cell < kCoarseCells; ++cell) coarseByV_[cell] = cell;
  std::stable_sort(coarseByV_.begin(), coarseByV_.end(), [&](int32_t a, int32_t b) { return sortKey(a) < sortKey(b); });
}

// A cell c is never the nearest on the line u when another cell c' is nearer
// wherever v lies on it: by the triangle inequality
//   |u' - u| + |v' - v| <= |u' - u| + |v' - v_c| + |v_c - v|,
// so c' is nearer everywhere when |u' - u| + |v' - v_c| < |u_c - u|. The
// smallest left side over all other cells comes from two sweeps in order of
// v; the margin is far above the rounding of either side, so only cells
// truly farther are dropped, and the first nearest cell (which has no nearer
// cell) always stays, with every cell tied with it.
void InverseSearch::FindCoarseCandidates(double u, double vReach, CoarseCandidates& out) const {
  double across[kCoarseCells];     // |u_c - u|
  double elsewhere[kCoarseCells];  // min over c' != c of |u' - u| + |v' - v_c|
  for (int32_t cell = 0; cell < kCoarseCells; ++cell) across[cell] = std::fabs(coarseU_[cell] - u);
  double belowMin = kInfinity;  // min of |u' - u| - v' over the cells before in v
  for (const int32_t cell : coarseByV_) {
    elsewhere[cell] = belowMin + coarseV_[cell];
    belowMin = std::min(belowMin, across[cell] - coarseV_[cell]);
  }
  double aboveMin = kInfinity;  // min of |u' - u| + v' over the cells after in v
  for (auto it = coarseByV_.rbegin(); it != coarseByV_.rend(); ++it) {
    elsewhere[*it] = std::min(elsewhere[*it], aboveMin - coarseV_[*it]);
    aboveMin = std::min(aboveMin, across[*it] + coarseV_[*it]);
  }
  const double margin = 1e-9 * (1 + coarseMagnitude_ + std::fabs(u) + std::fabs(vReach));
  int32_t count = 0;
  for (int32_t cell = 0; cell < kCoarseCells; ++cell) {
    if (elsewhere[cell] < across[cell] - margin) continue;
    out.u[count] = coarseU_[cell], out.v[count] = coarseV_[cell], out.cell[count] = cell;
    ++count;
  }
  out.count = count;
  // Whole vectors: the padding is infinitely far.
  for (int32_t n = count; n < count + 4; ++n) out.u[n] = out.v[n] = kInfinity;
}

void InverseSearch::FindMediumCrossings(double u, MediumCrossings& out) const {
  // The running highest u only grows along a row, and a row's crossing
  // lies next to the previous row's: walk from there.
  int32_t column = 0;
  for (int32_t jj = 0; jj < kStep5Rows; ++jj) {
    const double* highestBefore = &step5HighestUBefore_[jj * (kStep5Columns + 1)];
    while (column > 0 && highestBefore[column] >= u) --column;
    while (column < kStep5Columns && highestBefore[column + 1] < u) ++column;
    const double* lowestFrom = &step5LowestUFrom_[jj * (kStep5Columns + 1)];
    auto around = [&](int32_t cells, WindowAroundCrossing& window) {
      const int32_t first = std::clamp(column - cells / 2, 0, kStep5Columns - cells);
      window.first[jj] = first;
      window.farGap[jj] = std::min(u - highestBefore[first], lowestFrom[first + cells] - u);
    };
    around(kNarrowCells, out.narrow);
    around(kWideCells, out.wide);
  }
}

void InverseSearch::PrepareLine(double u, double vReach, LineAids& out) const {
  FindCoarseCandidates(u, vReach, out.coarse);
  FindMediumCrossings(u, out.crossings);
}

namespace {

// The smallest (or, negated, the largest) of every 20 consecutive values of
// a row padded with 10 neutral values each side, by doubling: window
// [c - 10, c + 10) of the row is [c, c + 20) of the padded row. Each
// quantity is swept alone along contiguous memory, two windows per vector;
// min is exact, so the windows are the same whatever the width.
class SlidingMinimum {
 public:
  static constexpr int32_t kPad = kMediumWindowHalf;
  static constexpr int32_t kLength = kStep5Columns + 2 * kPad;

  // values[ii] for ii in [0, kStep5Columns), negated when `negate`.
  void Take(const double* values, bool negate) {
    for (int32_t x = 0; x < kPad; ++x) one_[x] = kInfinity;
    for (int32_t ii = 0; ii < kStep5Columns; ++ii) {
      const double value = negate ? -values[ii] : values[ii];
      one_[kPad + ii] = value < kInfinity ? value : kInfinity;  // a NaN is left out
    }
    for (int32_t x = kPad + kStep5Columns; x < kSpan; ++x) one_[x] = kInfinity;
    Double(two_, one_, one_, 1);
    Double(four_, two_, two_, 2);
    Double(eight_, four_, four_, 4);
    Double(ten_, eight_, two_, 8);
  }
  // The window around column c: the smallest of cells [c - 10, c + 10).
  double Around(int32_t c) const { return std::min(ten_[c], ten_[c + kPad]); }

 private:
  using Pair = simd::Double2;
  // Slack for the vectors that reach past the last window start.
  static constexpr int32_t kSpan = kLength + 12;

  // out[x] = min(a[x], b[x + shift]) wherever b reaches.
  static void Double(double* out, const double* a, const double* b, int32_t shift) {
    int32_t x = 0;
    for (; x + 2 <= kSpan - shift; x += 2)
      simd::Store(out + x, Min(simd::Load<Pair>(a + x), simd::Load<Pair>(b + x + shift)));
    for (; x < kSpan; ++x) out[x] = kInfinity;
  }

  alignas(16) double one_[kSpan], two_[kSpan], four_[kSpan], eight_[kSpan], ten_[kSpan];
};

}  // namespace

void InverseSearch::BuildMediumBounds(int32_t rowBegin, int32_t rowEnd) {
  SlidingMinimum windows;
  for (int32_t jj = rowBegin; jj < rowEnd; ++jj) {
    const double* u = &step5U_[jj * kStep5Columns];
    const double* v = &step5V_[jj * kStep5Columns];
    // uMin, uMax, vMin, vMax; a largest is the negated smallest of the negated.
    const struct {
      const double* values;
      bool largest;
    } quantities[4] = {{u, false}, {u, true}, {v, false}, {v, true}};
    for (int32_t q = 0; q < 4; ++q) {
      windows.Take(quantities[q].values, quantities[q].largest);
      double* out = &mediumRange_[q * kStep5RowsPadded + jj];
      for (int32_t c = 0; c < kStep5Columns; ++c) {
        const double smallest = windows.Around(c);
        out[c * 4 * kStep5RowsPadded] = quantities[q].largest ? -smallest : smallest;
      }
    }
  }
}

namespace {

InverseSearch::WindowRange RangeAt(const double* ranges, int32_t stride, int32_t row) {
  return {ranges[row], ranges[stride + row], ranges[2 * stride + row], ranges[3 * stride + row]};
}

}  // namespace

InverseSearch::WindowRange InverseSearch::MediumWindowRange(int32_t centre, int32_t jj) const {
  return RangeAt(&mediumRange_[centre * 4 * kStep5RowsPadded], kStep5RowsPadded, jj);
}

InverseSearch::WindowRange InverseSearch::PairRange(int32_t pair, int32_t j) const {
  return RangeAt(&pairRange_[pair * 4 * kPlaneHeightPadded], kPlaneHeightPadded, j);
}

void InverseSearch::BuildFineBounds(int32_t rowBegin, int32_t rowEnd) {
  // Pair b covers cells [5b - 5, 5b + 5): the fine window around a best
  // cell on a multiple of 5 exactly.
  // Two rows at a time: blocks start on even rows and hold an even count.
  static_assert(kRowsPerPiece % 2 == 0 && kRowsPerAidBlock % 2 == 0 && H % 2 == 0);
  using TwoRows = simd::Double2;
  for (int32_t j = rowBegin; j < rowEnd; j += 2) {
    const double* u = &uPlane_[j * W];
    const double* v = &vPlane_[j * W];
    RangeOf<TwoRows> previous;
    for (int32_t b = 0; b < kBlocks; ++b) {
      RangeOf<TwoRows> block;
      for (int32_t i = b * kBlock; i < std::min(b * kBlock + kBlock, W); ++i)
        block.Add(TwoRows{u[i], u[W + i]}, TwoRows{v[i], v[W + i]});
      Merge(previous, block).StoreTo(&pairRange_[b * 4 * kPlaneHeightPadded], kPlaneHeightPadded, j);
      previous = block;
    }
  }
}

}  // namespace wb::engine
