// The forward stage of the inverse search: the row and column tables and
// the two forward planes, with the search aids taken while rows are in cache.
#include <algorithm>
#include <utility>

#include "engine/fork_join.h"
#include "engine/inverse_search.h"
#include "engine/inverse_search_detail.h"
#include "engine/simd.h"

namespace wb::engine {

using namespace inverse_search_detail;

namespace {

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

__attribute__((target("avx2"))) void ForwardRowsAvx2(const AxisWeights& xw, const AxisWeights& yw, const double* uCol,
                                                     const double* vCol, int32_t refNx, const double* uRow,
                                                     const double* vRow, double* uPlane, double* vPlane, int32_t jBegin,
                                                     int32_t jEnd) {
  ForwardRowsKernel<simd::Double4>(xw, yw, uCol, vCol, refNx, uRow, vRow, uPlane, vPlane, jBegin, jEnd);
}

void ForwardRowsSse2(const AxisWeights& xw, const AxisWeights& yw, const double* uCol, const double* vCol,
                     int32_t refNx, const double* uRow, const double* vRow, double* uPlane, double* vPlane,
                     int32_t jBegin, int32_t jEnd) {
  ForwardRowsKernel<simd::Double2>(xw, yw, uCol, vCol, refNx, uRow, vRow, uPlane, vPlane, jBegin, jEnd);
}

}  // namespace

namespace {

// The parts of the build's block, in order; each starts on a 64-byte line.
constexpr size_t kPlaneDoubles = W * H + kVectorSlack;
constexpr size_t kPairRangeDoubles = kBlocks * 4 * kPlaneHeightPadded;
constexpr size_t kMediumRangeDoubles = kStep5Columns * 4 * kStep5RowsPadded;
constexpr size_t kStep5Doubles = kStep5Rows * kStep5Columns + kVectorSlack;
constexpr size_t kStep5ExtremeDoubles = kStep5Rows * (kStep5Columns + 1);
constexpr size_t LineRounded(size_t doubles) { return (doubles + 7) / 8 * 8; }
constexpr size_t kBlockDoubles = 2 * LineRounded(kPlaneDoubles) + LineRounded(kPairRangeDoubles) +
                                 LineRounded(kMediumRangeDoubles) + 2 * LineRounded(kStep5Doubles) +
                                 2 * LineRounded(kStep5ExtremeDoubles);

}  // namespace

InverseSearch::InverseSearch()
    : uRow_(kMaxGridSide * W),
      vRow_(kMaxGridSide * W),
      uCol_(kMaxGridSide * H),
      vCol_(kMaxGridSide * H),
      block_(kBlockDoubles),
      coarseU_(kCoarseCells),
      coarseV_(kCoarseCells),
      coarseByV_(kCoarseCells) {
  // The most read first: all but the block's tail lies in huge pages.
  double* next = block_.data();
  auto carve = [&](size_t doubles) { return std::exchange(next, next + LineRounded(doubles)); };
  uPlane_ = carve(kPlaneDoubles);
  vPlane_ = carve(kPlaneDoubles);
  pairRange_ = carve(kPairRangeDoubles);
  mediumRange_ = carve(kMediumRangeDoubles);
  step5U_ = carve(kStep5Doubles);
  step5V_ = carve(kStep5Doubles);
  step5HighestUBefore_ = carve(kStep5ExtremeDoubles);
  step5LowestUFrom_ = carve(kStep5ExtremeDoubles);
}

void InverseSearch::FillPastLastRow() {
  // The planes' and step-5 rows' cells are all written by the forward stage;
  // only the slack that vector loads may read past the last cell needs a
  // value.
  for (double* plane : {uPlane_, vPlane_}) std::fill(plane + W * H, plane + kPlaneDoubles, 0.0);
  for (double* step5 : {step5U_, step5V_}) std::fill(step5 + kStep5Rows * kStep5Columns, step5 + kStep5Doubles, 0.0);
  // The padding rows of the bounds: an empty range, bounded to infinity, so
  // they are never scanned.
  const Range none;
  for (int32_t c = 0; c < kStep5Columns; ++c)
    for (int32_t jj = kStep5Rows; jj < kStep5RowsPadded; ++jj)
      none.StoreTo(&mediumRange_[c * 4 * kStep5RowsPadded], kStep5RowsPadded, jj);
  for (int32_t b = 0; b < kBlocks; ++b)
    for (int32_t j = H; j < kPlaneHeightPadded; ++j)
      none.StoreTo(&pairRange_[b * 4 * kPlaneHeightPadded], kPlaneHeightPadded, j);
}

size_t InverseSearch::BytesHeld() const {
  size_t doubles = block_.capacity();
  for (const auto* table : {&uRow_, &vRow_, &uCol_, &vCol_, &coarseU_, &coarseV_}) doubles += table->capacity();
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
      (avx2 ? ForwardRowsAvx2 : ForwardRowsSse2)(xWeights_, yWeights_, uCol_.data(), vCol_.data(), refNx_, uRow_.data(),
                                                 vRow_.data(), uPlane_, vPlane_, block, blockEnd);
      BuildRowAids(block, blockEnd);
    }
    // By a worker, like every other write: the first touch of a page zeroes
    // it (2 MiB at a time in huge pages), which the set-up would do alone.
    if (jEnd == H) FillPastLastRow();
  });
  BuildCoarseAids();
}

}  // namespace wb::engine
