#include "engine/inverse_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

#include "engine/simd.h"

#include <immintrin.h>

namespace wb::engine {
namespace {

constexpr int32_t W = kPlaneWidth;
constexpr int32_t H = kPlaneHeight;
constexpr double kNoCellYet = 99999.0;
constexpr int32_t kStartI = 512;
constexpr int32_t kStartJ = 384;

// Coarse stage: rows 0, 50 .. 800, columns 0, 50 .. 1050.
constexpr int32_t kCoarseStep = 50;
constexpr int32_t kCoarseRows = 17;
constexpr int32_t kCoarseColumns = 22;
static_assert(InverseSearch::kCoarseCells == kCoarseRows * kCoarseColumns);
// Medium stage: every fifth cell, within 100 rows and 50 columns of the best.
constexpr int32_t kMediumStep = 5;
constexpr int32_t kStep5Rows = (H + kMediumStep - 1) / kMediumStep;     // 166
constexpr int32_t kStep5Columns = (W + kMediumStep - 1) / kMediumStep;  // 217
constexpr int32_t kMediumHalfRows = 100;
constexpr int32_t kMediumHalfColumns = 50;
constexpr int32_t kMediumWindowHalf = kMediumHalfColumns / kMediumStep;  // 10 step-5 cells
static_assert(kStep5Rows == InverseSearch::kMediumRows && kStep5Columns == InverseSearch::kMediumColumns);
// A medium row whose cells away from the node's line are proven far is
// resolved over the 8 or 12 cells around the line's crossing instead of its
// whole window of 20.
constexpr int32_t kNarrowCells = InverseSearch::kNarrowCells;
constexpr int32_t kWideCells = InverseSearch::kWideCells;
static_assert(kNarrowCells < kWideCells && kWideCells < 2 * kMediumWindowHalf);

// Fine stage: every cell within 10 rows and 5 columns of the best.
constexpr int32_t kFineHalfRows = 10;
constexpr int32_t kFineHalfColumns = 5;
constexpr int32_t kBlock = 5;
constexpr int32_t kBlocks = kStep5Columns;
// Rows are bounded a chunk at a time (whole vectors of either width): medium
// and fine rows 4 at a time, and a chunk with a row below the best is then
// resolved whole (measured faster than larger chunks, than 20- or 40-row
// bounds with chunks from the first row below the best, and than bounds
// over wider windows that survive moves of the best). The struct-of-arrays
// bounds reach a chunk past the last row a chunk can start on; the padding
// rows bound to infinity.
constexpr int32_t kMediumChunk = 4;
constexpr int32_t kStep5RowsPadded = kStep5Rows + kMediumChunk;
constexpr int32_t kFineChunk = 4;
constexpr int32_t kPlaneHeightPadded = H + kFineChunk;

// Plane rows per piece of the forward stage, and per block whose search aids
// are taken right after the block's rows.
constexpr int32_t kRowsPerPiece = 64;
constexpr int32_t kRowsPerAidBlock = 16;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline double CellDistance(double cellU, double cellV, double u, double v) {
  return std::fabs(cellV - v) + std::fabs(cellU - u);
}

template <typename V>
WB_INLINE V Abs(V x) {
  using Bits = decltype(x < x);
  return reinterpret_cast<V>(reinterpret_cast<Bits>(x) & ~reinterpret_cast<Bits>(simd::Broadcast<V>(-0.0)));
}

template <typename V>
WB_INLINE V Max(V a, V b) {
  return a > b ? a : b;
}

template <typename V>
WB_INLINE V Min(V a, V b) {
  return a < b ? a : b;
}

// The range of u and v over some cells of one row (T = double), or of
// several rows at once (a vector, lane r for row j + r). Min and max are
// exact, so any width gives the same ranges; a NaN value is left out.
template <typename T>
struct RangeOf {
  T uMin = simd::Broadcast<T>(kInfinity), uMax = simd::Broadcast<T>(-kInfinity);
  T vMin = simd::Broadcast<T>(kInfinity), vMax = simd::Broadcast<T>(-kInfinity);

  void Add(T u, T v) { uMin = Min(u, uMin), uMax = Max(u, uMax), vMin = Min(v, vMin), vMax = Max(v, vMax); }
  // Struct of arrays: uMin, uMax, vMin, vMax planes of `stride` entries, the
  // row (or the lanes' rows) from `index` on.
  void StoreTo(double* out, int32_t stride, int32_t index) const {
    simd::Store(out + index, uMin), simd::Store(out + stride + index, uMax);
    simd::Store(out + 2 * stride + index, vMin), simd::Store(out + 3 * stride + index, vMax);
  }
};
using Range = RangeOf<double>;

template <typename T>
RangeOf<T> Merge(const RangeOf<T>& a, const RangeOf<T>& b) {
  return {Min(a.uMin, b.uMin), Max(a.uMax, b.uMax), Min(a.vMin, b.vMin), Max(a.vMax, b.vMax)};
}

// ---- forward stage kernels ----------------------------------------------

// One row j of one plane: the column-direction interpolation at every x
// (weights per x, values of this row broadcast) averaged with the
// row-direction interpolation at this y (weights broadcast, values per x).
// Lane for lane the same operations as AxisPoint::Evaluate.
template <typename V>
WB_INLINE void ForwardRowKernel(const AxisWeights& xw, const double* columnValues, const AxisPoint& yp,
                                const double* rowTables, double* out) {
  using simd::Broadcast;
  using simd::Load;
  constexpr int L = simd::kLanes<V>;
  const double* r0 = rowTables + (yp.first) * W;
  const double* r1 = r0 + W;
  const double* r2 = r1 + W;
  const double* rb = yp.blended ? r0 - W : r0;  // parabola b starts one row earlier
  const V ya0 = Broadcast<V>(yp.a0), ya1 = Broadcast<V>(yp.a1), ya2 = Broadcast<V>(yp.a2);
  const V yb0 = Broadcast<V>(yp.b0), yb1 = Broadcast<V>(yp.b1), yb2 = Broadcast<V>(yp.b2);
  const V yTowardA = Broadcast<V>(yp.towardA), yTowardB = Broadcast<V>(yp.towardB), ySpan = Broadcast<V>(yp.span);
  const V half = Broadcast<V>(0.5);

  for (const AxisWeights::Run& run : xw.runs) {
    const double* w = columnValues + run.first;
    const V w0 = Broadcast<V>(w[0]), w1 = Broadcast<V>(w[1]), w2 = Broadcast<V>(w[2]);
    const V wb = Broadcast<V>(run.blended ? w[-1] : 0.0);
    int32_t i = run.begin;
    for (; i + L <= run.end; i += L) {
      V across = w0 * Load<V>(&xw.a0[i]) + w1 * Load<V>(&xw.a1[i]) + w2 * Load<V>(&xw.a2[i]);
      if (run.blended) {
        const V qb = wb * Load<V>(&xw.b0[i]) + w0 * Load<V>(&xw.b1[i]) + w1 * Load<V>(&xw.b2[i]);
        const V span = Load<V>(&xw.span[i]);
        across = across * Load<V>(&xw.towardA[i]) / span + qb * Load<V>(&xw.towardB[i]) / span;
      }
      V along = Load<V>(r0 + i) * ya0 + Load<V>(r1 + i) * ya1 + Load<V>(r2 + i) * ya2;
      if (yp.blended) {
        const V qb = Load<V>(rb + i) * yb0 + Load<V>(r0 + i) * yb1 + Load<V>(r1 + i) * yb2;
        along = along * yTowardA / ySpan + qb * yTowardB / ySpan;
      }
      simd::Store(out + i, (across + along) * half);
    }
    for (; i < run.end; ++i) {
      double values[kMaxGridSide];
      for (int32_t r = 0; r < kMaxGridSide; ++r) values[r] = 0.0;
      const int32_t lastRow = yp.first + 2;
      for (int32_t r = std::max(yp.first - 1, 0); r <= lastRow; ++r) values[r] = rowTables[r * W + i];
      out[i] = (xw.points[i].Evaluate(columnValues) + yp.Evaluate(values)) * 0.5;
    }
  }
}

template <typename V>
WB_INLINE void ForwardRowsKernel(const AxisWeights& xw, const AxisWeights& yw, const double* uCol, const double* vCol,
                                 int32_t refNx, const double* uRow, const double* vRow, double* uPlane, double* vPlane,
                                 int32_t jBegin, int32_t jEnd) {
  for (int32_t j = jBegin; j < jEnd; ++j) {
    double uAcross[kMaxGridSide], vAcross[kMaxGridSide];
    for (int32_t c = 0; c < refNx; ++c) uAcross[c] = uCol[c * H + j], vAcross[c] = vCol[c * H + j];
    const AxisPoint& yp = yw.points[j];
    ForwardRowKernel<V>(xw, uAcross, yp, uRow, uPlane + j * W);
    ForwardRowKernel<V>(xw, vAcross, yp, vRow, vPlane + j * W);
  }
}

__attribute__((target("avx2"))) void ForwardRowsAvx2(const AxisWeights& xw, const AxisWeights& yw,
                                                     const double* uCol, const double* vCol, int32_t refNx,
                                                     const double* uRow, const double* vRow, double* uPlane,
                                                     double* vPlane, int32_t jBegin, int32_t jEnd) {
  ForwardRowsKernel<simd::Double4>(xw, yw, uCol, vCol, refNx, uRow, vRow, uPlane, vPlane, jBegin, jEnd);
}

void ForwardRowsSse2(const AxisWeights& xw, const AxisWeights& yw, const double* uCol, const double* vCol,
                     int32_t refNx, const double* uRow, const double* vRow, double* uPlane, double* vPlane,
                     int32_t jBegin, int32_t jEnd) {
  ForwardRowsKernel<simd::Double2>(xw, yw, uCol, vCol, refNx, uRow, vRow, uPlane, vPlane, jBegin, jEnd);
}

}  // namespace

// A pure compute fork-join: the other workers are std::threads joined before
// return, not long-lived threads of the driver, so they do not go through the
// Threads port. Pieces of `grain` items are handed out in turn, so a worker
// slowed by the rest of the machine simply takes fewer of them.
void ForkJoin(int workers, int32_t count, int32_t grain, const std::function<void(int32_t, int32_t)>& work) {
  workers = std::clamp(workers, 1, 8);
  grain = std::max(grain, 1);
  if (workers == 1 || count <= grain) {
    work(0, count);
    return;
  }
  std::atomic<int32_t> next{0};
  auto takePieces = [&] {
    for (int32_t begin; (begin = next.fetch_add(grain, std::memory_order_relaxed)) < count;)
      work(begin, std::min(begin + grain, count));
  };
  std::vector<std::thread> helpers;
  for (int w = 1; w < workers; ++w) helpers.emplace_back(takePieces);
  takePieces();
  for (std::thread& helper : helpers) helper.join();
}

// Row scans load whole vectors; a row's last vector may reach past the row,
// so every scanned array has one vector of slack at its end.
constexpr int32_t kVectorSlack = 4;

InverseSearch::InverseSearch()
    : uRow_(kMaxGridSide * W), vRow_(kMaxGridSide * W), uCol_(kMaxGridSide * H), vCol_(kMaxGridSide * H),
      uPlane_(W * H + kVectorSlack), vPlane_(W * H + kVectorSlack),
      step5U_(kStep5Rows * kStep5Columns + kVectorSlack), step5V_(kStep5Rows * kStep5Columns + kVectorSlack),
      step5HighestUBefore_(kStep5Rows * (kStep5Columns + 1)), step5LowestUFrom_(kStep5Rows * (kStep5Columns + 1)),
      coarseU_(kCoarseCells), coarseV_(kCoarseCells), coarseByV_(kCoarseCells),
      mediumRange_(kStep5Columns * 4 * kStep5RowsPadded), pairRange_(kBlocks * 4 * kPlaneHeightPadded) {
  // The padding rows of the bounds never change: an empty range, bounded to
  // infinity, so they are never scanned.
  const Range none;
  for (int32_t c = 0; c < kStep5Columns; ++c)
    for (int32_t jj = kStep5Rows; jj < kStep5RowsPadded; ++jj)
      none.StoreTo(&mediumRange_[c * 4 * kStep5RowsPadded], kStep5RowsPadded, jj);
  for (int32_t b = 0; b < kBlocks; ++b)
    for (int32_t j = H; j < kPlaneHeightPadded; ++j)
      none.StoreTo(&pairRange_[b * 4 * kPlaneHeightPadded], kPlaneHeightPadded, j);
}

size_t InverseSearch::BytesHeld() const {
  size_t doubles = 0;
  for (const auto* table : {&uRow_, &vRow_, &uCol_, &vCol_, &uPlane_, &vPlane_, &step5U_, &step5V_,
                            &step5HighestUBefore_, &step5LowestUFrom_, &coarseU_, &coarseV_, &mediumRange_, &pairRange_})
    doubles += table->capacity();
  return doubles * sizeof(double) + coarseByV_.capacity() * sizeof(int32_t);
}

void InverseSearch::BuildRowTables(const ReferenceGrid& grid) {
  refNx_ = std::clamp(grid.RefNx, kMinGridSide, kMaxGridSide);
  refNy_ = std::clamp(grid.RefNy, kMinGridSide, kMaxGridSide);
  xWeights_.Build(grid.columnNode.data(), refNx_, W, -kPlaneBorder);
  // Row r, column c is entry r * RefNx + c.
  for (int32_t r = 0; r < refNy_; ++r) {
    const double* ul = &grid.Ul[r * refNx_];
    const double* vl = &grid.Vl[r * refNx_];
    for (int32_t i = 0; i < W; ++i) {
      uRow_[r * W + i] = xWeights_.points[i].Evaluate(ul);
      vRow_[r * W + i] = xWeights_.points[i].Evaluate(vl);
    }
  }
}

void InverseSearch::BuildColumnTables(const ReferenceGrid& grid) {
  yWeights_.Build(grid.rowNode.data(), refNy_, H, -kPlaneBorder);
  for (int32_t c = 0; c < refNx_; ++c) {
    double ul[kMaxGridSide], vl[kMaxGridSide];
    for (int32_t r = 0; r < refNy_; ++r) ul[r] = grid.Ul[r * refNx_ + c], vl[r] = grid.Vl[r * refNx_ + c];
    for (int32_t j = 0; j < H; ++j) {
      uCol_[c * H + j] = yWeights_.points[j].Evaluate(ul);
      vCol_[c * H + j] = yWeights_.points[j].Evaluate(vl);
    }
  }
}

void InverseSearch::BuildForwardPlanes(int workers, bool allowAvx2) {
  const bool avx2 = allowAvx2 && simd::HasAvx2();
  ForkJoin(workers, H, kRowsPerPiece, [&](int32_t jBegin, int32_t jEnd) {
    // The search aids of a few rows are taken while those rows are still in
    // cache: read back from memory later, the planes cost more to read than
    // the aids to compute.
    for (int32_t block = jBegin; block < jEnd; block += kRowsPerAidBlock) {
      const int32_t blockEnd = std::min(block + kRowsPerAidBlock, jEnd);
      (avx2 ? ForwardRowsAvx2 : ForwardRowsSse2)(xWeights_, yWeights_, uCol_.data(), vCol_.data(), refNx_,
                                                 uRow_.data(), vRow_.data(), uPlane_.data(), vPlane_.data(), block,
                                                 blockEnd);
      BuildRowAids(block, blockEnd);
    }
  });
  BuildCoarseAids();
}

// ---- search aids ----------------------------------------------------------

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
  std::stable_sort(coarseByV_.begin(), coarseByV_.end(),
                   [&](int32_t a, int32_t b) { return sortKey(a) < sortKey(b); });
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

void InverseSearch::BuildMediumBounds(int32_t rowBegin, int32_t rowEnd) {
  // Sliding window of 20 step-5 cells by doubling, on a row padded with 10
  // neutral cells each side: window [c-10, c+10) is padded [c, c+20).
  constexpr int32_t kPad = kMediumWindowHalf;
  constexpr int32_t kLength = kStep5Columns + 2 * kPad;
  for (int32_t jj = rowBegin; jj < rowEnd; ++jj) {
    std::array<Range, kLength> one;
    for (int32_t ii = 0; ii < kStep5Columns; ++ii)
      one[ii + kPad].Add(step5U_[jj * kStep5Columns + ii], step5V_[jj * kStep5Columns + ii]);
    std::array<Range, kLength> two, four, eight, ten;
    for (int32_t x = 0; x + 1 < kLength; ++x) two[x] = Merge(one[x], one[x + 1]);
    for (int32_t x = 0; x + 3 < kLength; ++x) four[x] = Merge(two[x], two[x + 2]);
    for (int32_t x = 0; x + 7 < kLength; ++x) eight[x] = Merge(four[x], four[x + 4]);
    for (int32_t x = 0; x + 9 < kLength; ++x) ten[x] = Merge(eight[x], two[x + 8]);
    for (int32_t c = 0; c < kStep5Columns; ++c)
      Merge(ten[c], ten[c + kPad]).StoreTo(&mediumRange_[c * 4 * kStep5RowsPadded], kStep5RowsPadded, jj);
  }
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

// ---- the search -------------------------------------------------------------

namespace {

struct Best {
  double distance = kNoCellYet;
  int32_t i = kStartI;
  int32_t j = kStartJ;
};

inline int MoveMask(simd::Double2 m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)); }
__attribute__((target("avx2"))) inline int MoveMask(simd::Double4 m) {
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
}

// Lower bounds of the distance of every cell of rows first..first+L-1, from
// each row's range (struct of arrays, rows contiguous). Correct rounding is
// monotone, so each term is at most the |du| or |dv| of any cell of the row
// and the sum at most the cell's distance.
template <typename V>
WB_INLINE V RowBounds(const double* range, int32_t stride, int32_t first, V uu, V vv) {
  using simd::Load;
  const V zero = simd::Broadcast<V>(0.0);
  const V du = Max(Max(Load<V>(range + first) - uu, uu - Load<V>(range + stride + first)), zero);
  const V dv = Max(Max(Load<V>(range + 2 * stride + first) - vv, vv - Load<V>(range + 3 * stride + first)), zero);
  return dv + du;
}

// Bit r set when row r of a set of bounds (a few vectors of rows) is below
// `best`: only such rows may hold a cell nearer than the best.
template <typename V, int kVectors>
WB_INLINE int RowsBelow(const V (&bound)[kVectors], double best) {
  const V limit = simd::Broadcast<V>(best);
  int rows = 0;
  for (int k = 0; k < kVectors; ++k) rows |= MoveMask(bound[k] < limit) << (k * simd::kLanes<V>);
  return rows;
}

// The smallest lane of x, in every lane (by swapping halves, then
// neighbours: no trip through scalar registers).
template <typename V>
WB_INLINE V SmallestInEveryLane(V x) {
  using Lanes = decltype(x < x);
  if constexpr (simd::kLanes<V> == 4) {
    x = Min(x, __builtin_shuffle(x, Lanes{2, 3, 0, 1}));
    return Min(x, __builtin_shuffle(x, Lanes{1, 0, 3, 2}));
  } else {
    static_assert(simd::kLanes<V> == 2);
    return Min(x, __builtin_shuffle(x, Lanes{1, 0}));
  }
}

template <typename V>
WB_INLINE double LaneMin(V x) {
  return SmallestInEveryLane(x)[0];
}

// The scan of one row as the tables define it: cells from `index` in order,
// the end re-evaluated before every cell (it follows the best), a cell
// replacing the best only when strictly nearer.
//
// Taken a vector at a time: a nearer cell moves the end at least 5 cells
// beyond itself (the coarse end never moves), so every lane of a vector that
// starts before the end is visited, and the sequential rule within it picks
// the first lane holding the vector's minimum. A window holds at least 5
// cells and the end never falls back below the first cell + 5, so the last
// vector can be taken as the L cells before the end: the lanes it shares
// with the previous vector were visited already and, the best having only
// shrunk since, cannot be strictly nearer now. The forward planes are
// finite, so distances are never NaN.
template <typename V, typename End>
WB_INLINE void ScanRow(const double* rowU, const double* rowV, int32_t index, End end, int32_t cellStep, int32_t j,
                       double u, double v, Best& best) {
  constexpr int L = simd::kLanes<V>;
  const V uu = simd::Broadcast<V>(u), vv = simd::Broadcast<V>(v);
  V bestDistance = simd::Broadcast<V>(best.distance);
  int32_t stop = end();
  for (;;) {
    for (; index + L <= stop; index += L) {
      const V d = Abs(simd::Load<V>(rowV + index) - vv) + Abs(simd::Load<V>(rowU + index) - uu);
      if (MoveMask(d < bestDistance)) [[unlikely]] {
        const double nearest = LaneMin(d);
        bestDistance = simd::Broadcast<V>(nearest);
        const int lane = __builtin_ctz(MoveMask(d == bestDistance));
        best.distance = nearest, best.i = (index + lane) * cellStep, best.j = j;
        stop = end();
      }
    }
    if (index >= stop) return;
    index = stop - L;  // the overlapping last vector
  }
}

// The distances of a row window [start, end) (end - start from L to
// kMaxCells cells) and their smallest. Where that smallest lies, and where
// the first distance below some limit lies, are found only when asked: most
// rows do not improve the best, and for them the minimum alone decides.
template <typename V, int32_t kMaxCells>
struct WindowMinimum {
  static constexpr int L = simd::kLanes<V>;
  static constexpr int kVectors = (kMaxCells + L - 1) / L;
  static_assert(kMaxCells >= L, "a window holds at least a vector (its last vector overlaps)");
  static_assert(kMaxCells + L < 32, "one bit per window cell");

  int32_t start;
  V nearestInEveryLane;
  double nearest;
  V d[kVectors];
  int32_t offset[kVectors];

  WB_INLINE WindowMinimum(const double* rowU, const double* rowV, int32_t start, int32_t end, V uu, V vv)
      : start(start) {
    // Vectors at whole-vector offsets, the last ones pulled back inside the
    // window: cells seen twice change neither the minimum nor its first cell.
    for (int k = 0; k < kVectors; ++k) {
      offset[k] = std::min(k * L, end - start - L);
      d[k] = Abs(simd::Load<V>(rowV + start + offset[k]) - vv) + Abs(simd::Load<V>(rowU + start + offset[k]) - uu);
    }
    V lowest = d[0];
    for (int k = 1; k < kVectors; ++k) lowest = Min(lowest, d[k]);
    nearestInEveryLane = SmallestInEveryLane(lowest);
    nearest = nearestInEveryLane[0];
  }

  // The first cell holding the smallest distance.
  WB_INLINE int32_t First() const { return FirstWhere<kEqual>(nearestInEveryLane); }
  // The first cell nearer than `limit` (start + 32 when none).
  WB_INLINE int32_t FirstNearer(double limit) const { return FirstWhere<kBelow>(simd::Broadcast<V>(limit)); }

 private:
  enum Comparison { kEqual, kBelow };
  template <Comparison kComparison>
  WB_INLINE int32_t FirstWhere(V limit) const {
    uint32_t cells = 0;
    for (int k = 0; k < kVectors; ++k) {
      const int lanes = kComparison == kEqual ? MoveMask(d[k] == limit) : MoveMask(d[k] < limit);
      cells |= static_cast<uint32_t>(lanes) << offset[k];
    }
    return start + std::countr_zero(cells);
  }
};

// Rows taken over their whole window.
struct WholeWindow {
  template <typename Whole, typename Part>
  WB_INLINE void Resolve(int32_t, int32_t, int32_t, double, Whole whole, Part) const {
    whole();
  }
};

// The medium rows of one node line u. A row's cells before column n have u
// no higher than the running highest before n, and those from n + w on no
// lower than the running lowest from there. When both lie at least the
// best's distance from u, none of those cells can be nearer than the best
// (a distance is at least its |du|, and correct rounding keeps that order),
// so only the w cells [n, n + w) are resolved: 8 around the line's crossing
// when that proves enough, else 12, else the whole window. A narrowed
// window must lie inside the row's window (it nearly always does).
struct MediumNarrowing {
  const InverseSearch::MediumCrossings& line;

  template <typename Whole, typename Part>
  WB_INLINE void Resolve(int32_t row, int32_t start, int32_t end, double best, Whole whole, Part part) const {
    if (Proves(line.narrow, kNarrowCells, row, start, end, best)) {
      part(line.narrow.first[row], std::integral_constant<int32_t, kNarrowCells>{});
    } else if (Proves(line.wide, kWideCells, row, start, end, best)) {
      part(line.wide.first[row], std::integral_constant<int32_t, kWideCells>{});
    } else {
      whole();
    }
  }

  static WB_INLINE bool Proves(const InverseSearch::WindowAroundCrossing& window, int32_t cells, int32_t row,
                               int32_t start, int32_t end, double best) {
    const int32_t first = window.first[row];
    return first >= start && first + cells <= end && window.farGap[row] >= best;
  }
};

// The rows [first, first + kChunk) of a stage whose window follows the best:
// columns [max(ibest - kHalf, 0), min(ibest + kHalf, kLimit)), rows while
// j < min(jbest + kHalfRows, kRowLimit). Each row is resolved at once and
// the best updated by selects, so while the best keeps its column the rows'
// loads and distances do not wait for each other, and no branch depends on
// where a nearer cell lies.
//
// Each row is resolved with the window of the best at its start. In a row,
// let m be the first cell of smallest distance and p the first cell nearer
// than the best at the row start. Every nearer cell the scan meets before m
// lies in [p, m) and keeps the end beyond m when m < p + kHalf, so the scan
// reaches m, which becomes the best, and no later cell of the window is
// strictly nearer. When m >= p + kHalf (never seen in practice) the row is
// scanned cell by cell. After a best that moves column, the cells past the
// window that the end then reaches are scanned as before, and the following
// rows take the window around the new column (their loads then wait for this
// row's result; such moves are rare). Rows the chunk's bounds would skip
// cannot improve, so computing them changes nothing; a row at or past the
// end ends the stage (the end only grows with jbest, which only the rows
// before it could move). Returns false when the stage is over.
template <typename V, int32_t kHalf, int32_t kLimit, int32_t kHalfRows, int32_t kRowLimit, int32_t kChunk,
          typename Narrowing>
WB_INLINE bool ScanChunk(const double* planeU, const double* planeV, int32_t stride, int32_t first, double u,
                         double v, const Narrowing& narrowing, Best& best) {
  const V uu = simd::Broadcast<V>(u), vv = simd::Broadcast<V>(v);
  int32_t centre = best.i;
  int32_t start = std::max(centre - kHalf, 0);
  int32_t end = std::min(centre + kHalf, kLimit);
  auto rowEnd = [&] { return std::min(best.j + kHalfRows, kRowLimit); };
  auto columnEnd = [&] { return std::min(best.i + kHalf, kLimit); };
  for (int32_t row = first; row < first + kChunk; ++row) {
    if (row >= rowEnd()) return false;
    const double* rowU = planeU + row * stride;
    const double* rowV = planeV + row * stride;
    // Only a row whose smallest distance is below the best needs to know
    // where it lies. Within the window's first kHalf cells the scan reaches
    // it from any nearer cell before it; only past them does the first
    // nearer cell have to be found.
    auto resolve = [&](const auto& window) WB_INLINE_LAMBDA {
      if (!(window.nearest < best.distance)) return;
      const int32_t first = window.First();
      if (first >= window.start + kHalf && first >= window.FirstNearer(best.distance) + kHalf) [[unlikely]] {
        ScanRow<V>(rowU, rowV, start, columnEnd, 1, row, u, v, best);
      } else {
        best = {window.nearest, first, row};
      }
    };
    narrowing.Resolve(
        row, start, end, best.distance,
        [&]() WB_INLINE_LAMBDA { resolve(WindowMinimum<V, 2 * kHalf>(rowU, rowV, start, end, uu, vv)); },
        [&](int32_t part, auto cells) WB_INLINE_LAMBDA {
          resolve(WindowMinimum<V, decltype(cells)::value>(rowU, rowV, part, part + cells, uu, vv));
        });
    if (best.i != centre) {
      if (columnEnd() > end) ScanRow<V>(rowU, rowV, end, columnEnd, 1, row, u, v, best);
      centre = best.i;
      start = std::max(centre - kHalf, 0);
      end = std::min(centre + kHalf, kLimit);
    }
  }
  return true;
}

}  // namespace

struct InverseSearch::Kernels {
  // The coarse stage is a plain first minimum over fixed cells, so only the
  // candidates of the node's line need be looked at: the others are never
  // the first nearest.
  template <typename V>
  WB_INLINE static void Coarse(const CoarseCandidates& candidates, double u, double v, Best& best) {
    constexpr int L = simd::kLanes<V>;
    const V uu = simd::Broadcast<V>(u), vv = simd::Broadcast<V>(v);
    auto distances = [&](int32_t n) {
      return Abs(simd::Load<V>(candidates.v + n) - vv) + Abs(simd::Load<V>(candidates.u + n) - uu);
    };
    // Each lane keeps its smallest distance and the first candidate holding
    // it; the first of the lanes at the overall minimum is the first nearest.
    // No branch depends on where it lies.
    V lowest = simd::Broadcast<V>(kInfinity);
    V firstAt = simd::Broadcast<V>(0.0);
    V index;
    for (int lane = 0; lane < L; ++lane) index[lane] = lane;
    for (int32_t n = 0; n < candidates.count; n += L, index += simd::Broadcast<V>(L)) {
      const V d = distances(n);
      const auto nearer = d < lowest;
      lowest = nearer ? d : lowest;
      firstAt = nearer ? index : firstAt;
    }
    const double nearest = LaneMin(lowest);
    if (!(nearest < best.distance)) return;
    const int32_t cell = candidates.cell[static_cast<int32_t>(
        LaneMin(lowest == simd::Broadcast<V>(nearest) ? firstAt : simd::Broadcast<V>(kInfinity)))];
    best = {nearest, cell % kCoarseColumns * kCoarseStep, cell / kCoarseColumns * kCoarseStep};
  }

  // The medium stage counted in step-5 cells: the coarse best lies on the
  // step-5 grid, and so does every cell the stage visits. Rows j = 5 jj from
  // max(jb - 100, 0) while j < min(jbest + 100, 828), i.e. jj from
  // max(jjb - 20, 0) while jj < min(jjbest + 20, 166); columns likewise.
  template <typename V>
  WB_INLINE static void MediumOnStep5Grid(const InverseSearch& s, const MediumCrossings& crossings, double u,
                                          double v, Best& best) {
    Best grid{best.distance, best.i / kMediumStep, best.j / kMediumStep};
    MediumInStep5Units<V>(s, crossings, u, v, grid);
    best = {grid.distance, grid.i * kMediumStep, grid.j * kMediumStep};
  }

  // Bounds of a chunk of medium rows for the window centred on one step-5
  // column.
  template <typename V>
  struct MediumChunkBounds {
    static constexpr int kVectors = kMediumChunk / simd::kLanes<V>;
    V bound[kVectors];

    WB_INLINE MediumChunkBounds(const InverseSearch& s, int32_t centre, int32_t first, V uu, V vv) {
      const double* range = &s.mediumRange_[centre * 4 * kStep5RowsPadded];
      for (int k = 0; k < kVectors; ++k)
        bound[k] = RowBounds<V>(range, kStep5RowsPadded, first + k * simd::kLanes<V>, uu, vv);
    }
    WB_INLINE int RowsBelow(double best) const { return engine::RowsBelow(bound, best); }
  };

  template <typename V>
  WB_INLINE static void MediumInStep5Units(const InverseSearch& s, const MediumCrossings& crossings, double u,
                                           double v, Best& grid) {
    const MediumNarrowing narrowing{crossings};
    constexpr int32_t kHalfRows = kMediumHalfRows / kMediumStep;
    const V uu = simd::Broadcast<V>(u), vv = simd::Broadcast<V>(v);
    int32_t jj = std::max(grid.j - kHalfRows, 0);
    auto rowEnd = [&] { return std::min(grid.j + kHalfRows, kStep5Rows); };
    while (jj < rowEnd()) {
      const MediumChunkBounds<V> chunk(s, grid.i, jj, uu, vv);
      const int32_t first = jj;
      jj += kMediumChunk;
      // A chunk with no row below the best cannot improve it.
      if (!chunk.RowsBelow(grid.distance)) continue;
      if (!ScanChunk<V, kMediumWindowHalf, kStep5Columns, kHalfRows, kStep5Rows, kMediumChunk>(
              s.step5U_.data(), s.step5V_.data(), kStep5Columns, first, u, v, narrowing, grid))
        return;
    }
  }

  // Bounds of a chunk of fine rows over cells that hold the window of the
  // best at the chunk start.
  template <typename V>
  struct FineChunkBounds {
    static constexpr int kVectors = kFineChunk / simd::kLanes<V>;
    V bound[kVectors];

    // Pair b covers [5b - 5, 5b + 5): with p = ibest / 5, exactly the window
    // [ibest - 5, ibest + 5) of a best on a multiple of 5; a best off the
    // multiples also needs pair p + 1 (the last pair already reaches the
    // plane's end).
    WB_INLINE FineChunkBounds(const InverseSearch& s, int32_t bestI, int32_t first, V uu, V vv) {
      const int32_t pair = bestI / kBlock;
      const bool twoPairs = bestI % kBlock != 0 && pair + 1 < kBlocks;
      const double* range = &s.pairRange_[pair * 4 * kPlaneHeightPadded];
      for (int k = 0; k < kVectors; ++k) {
        const int32_t rows = first + k * simd::kLanes<V>;
        bound[k] = RowBounds<V>(range, kPlaneHeightPadded, rows, uu, vv);
        if (twoPairs)
          bound[k] = Min(bound[k], RowBounds<V>(range + 4 * kPlaneHeightPadded, kPlaneHeightPadded, rows, uu, vv));
      }
    }
    WB_INLINE int RowsBelow(double best) const { return engine::RowsBelow(bound, best); }
  };

  template <typename V>
  WB_INLINE static void Fine(const InverseSearch& s, double u, double v, Best& best) {
    const V uu = simd::Broadcast<V>(u), vv = simd::Broadcast<V>(v);
    int32_t j = std::max(best.j - kFineHalfRows, 0);
    auto rowEnd = [&] { return std::min(best.j + kFineHalfRows, H); };
    while (j < rowEnd()) {
      const FineChunkBounds<V> chunk(s, best.i, j, uu, vv);
      const int32_t first = j;
      j += kFineChunk;
      if (!chunk.RowsBelow(best.distance)) continue;
      if (!ScanChunk<V, kFineHalfColumns, W, kFineHalfRows, H, kFineChunk>(s.uPlane_.data(), s.vPlane_.data(), W,
                                                                          first, u, v, WholeWindow{}, best))
        return;
    }
  }

  static void MediumAnywhere(const InverseSearch& s, double u, double v, Best& best) {
    const int32_t jStart = std::max(best.j - kMediumHalfRows, 0);
    for (int32_t j = jStart; j < std::min(best.j + kMediumHalfRows, H); j += kMediumStep)
      for (int32_t i = std::max(best.i - kMediumHalfColumns, 0); i < std::min(best.i + kMediumHalfColumns, W);
           i += kMediumStep) {
        const double d = CellDistance(s.uPlane_[j * W + i], s.vPlane_[j * W + i], u, v);
        if (d < best.distance) best.distance = d, best.i = i, best.j = j;
      }
  }

  template <typename V>
  WB_INLINE static NormalizedCell Find(const InverseSearch& s, const LineAids& line, double u,
                                       double v) {
    Best best;
    Coarse<V>(line.coarse, u, v, best);
    // A coarse hit lies on multiples of 50, so the medium scan stays on the
    // step-5 grid; without one it starts from (512, 384), off that grid.
    if (best.distance < kNoCellYet) {
      MediumOnStep5Grid<V>(s, line.crossings, u, v, best);
    } else {
      MediumAnywhere(s, u, v, best);
    }
    Fine<V>(s, u, v, best);
    return {best.i - kPlaneBorder, best.j - kPlaneBorder};
  }

  template <typename V>
  WB_INLINE static void FindNodes(const InverseSearch& s, const NodeGrid& nodes, int32_t kBegin, int32_t kEnd) {
    LineAids line;
    for (int32_t k = kBegin; k < kEnd; ++k) {
      s.PrepareLine(k * nodes.stepA, static_cast<double>(nodes.countB - 1) * nodes.stepB, line);
      for (int32_t m = 0; m < nodes.countB; ++m) {
        const NormalizedCell cell = Find<V>(s, line, k * nodes.stepA, m * nodes.stepB);
        nodes.xTable[k * nodes.stride + m] = cell.x;
        nodes.yTable[k * nodes.stride + m] = cell.y;
      }
    }
  }
};

namespace {

// BMI2's shifts by a register count build the row masks in one step; every
// CPU with AVX2 has BMI1 and BMI2 as well (HasAvx2 checks all three).
__attribute__((target("avx2,bmi,bmi2"))) void FindNodesAvx2(const InverseSearch& s,
                                                            const InverseSearch::NodeGrid& nodes, int32_t kBegin,
                                                            int32_t kEnd) {
  InverseSearch::Kernels::FindNodes<simd::Double4>(s, nodes, kBegin, kEnd);
}

void FindNodesSse2(const InverseSearch& s, const InverseSearch::NodeGrid& nodes, int32_t kBegin, int32_t kEnd) {
  InverseSearch::Kernels::FindNodes<simd::Double2>(s, nodes, kBegin, kEnd);
}

}  // namespace

NormalizedCell InverseSearch::Find(double u, double v) const {
  LineAids line;
  PrepareLine(u, v, line);
  return Kernels::Find<simd::Double2>(*this, line, u, v);
}

void InverseSearch::FindNodes(const NodeGrid& nodes, int32_t kBegin, int32_t kEnd, bool allowAvx2) const {
  (allowAvx2 && simd::HasAvx2() ? FindNodesAvx2 : FindNodesSse2)(*this, nodes, kBegin, kEnd);
}

}  // namespace wb::engine
