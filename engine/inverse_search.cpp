#include "engine/inverse_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/simd.h"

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
// Medium stage: every fifth cell, within 100 rows and 50 columns of the best.
constexpr int32_t kMediumStep = 5;
constexpr int32_t kStep5Rows = (H + kMediumStep - 1) / kMediumStep;     // 166
constexpr int32_t kStep5Columns = (W + kMediumStep - 1) / kMediumStep;  // 217
constexpr int32_t kMediumHalfRows = 100;
constexpr int32_t kMediumHalfColumns = 50;
constexpr int32_t kMediumWindowHalf = kMediumHalfColumns / kMediumStep;  // 10 step-5 cells
// Fine stage: every cell within 10 rows and 5 columns of the best.
constexpr int32_t kFineHalfRows = 10;
constexpr int32_t kFineHalfColumns = 5;
constexpr int32_t kBlock = 5;
constexpr int32_t kBlocks = kStep5Columns;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline double CellDistance(double cellU, double cellV, double u, double v) {
  return std::fabs(cellV - v) + std::fabs(cellU - u);
}

// Never above the distance of any cell whose u lies in [range[0], range[1]]
// and v in [range[2], range[3]].
inline double LowerBound(const double* range, double u, double v) {
  double du = 0.0;
  if (range[0] - u > du) du = range[0] - u;
  if (u - range[1] > du) du = u - range[1];
  double dv = 0.0;
  if (range[2] - v > dv) dv = range[2] - v;
  if (v - range[3] > dv) dv = v - range[3];
  return dv + du;
}

struct Range {
  double uMin = kInfinity, uMax = -kInfinity, vMin = kInfinity, vMax = -kInfinity;
  void Add(double u, double v) {
    uMin = std::min(uMin, u), uMax = std::max(uMax, u);
    vMin = std::min(vMin, v), vMax = std::max(vMax, v);
  }
  void StoreTo(double* out) const { out[0] = uMin, out[1] = uMax, out[2] = vMin, out[3] = vMax; }
};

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

// A pure compute fork-join: the second worker is a std::thread joined before
// return, not a long-lived thread of the driver, so it does not go through
// the Threads port.
void ForkJoin(int workers, int32_t count, const std::function<void(int32_t, int32_t)>& work) {
  workers = std::clamp(workers, 1, 8);
  if (workers == 1 || count < 2) {
    work(0, count);
    return;
  }
  std::vector<std::thread> helpers;
  const auto split = [&](int w) { return static_cast<int32_t>(static_cast<int64_t>(count) * w / workers); };
  for (int w = 1; w < workers; ++w) helpers.emplace_back(work, split(w), split(w + 1));
  work(0, split(1));
  for (std::thread& helper : helpers) helper.join();
}

struct InverseSearch::Best {
  double distance = kNoCellYet;
  int32_t i = kStartI;
  int32_t j = kStartJ;
  void Visit(double d, int32_t cellI, int32_t cellJ) {
    if (d < distance) distance = d, i = cellI, j = cellJ;
  }
};

InverseSearch::InverseSearch()
    : uRow_(kMaxGridSide * W), vRow_(kMaxGridSide * W), uCol_(kMaxGridSide * H), vCol_(kMaxGridSide * H),
      uPlane_(W * H), vPlane_(W * H), step5U_(kStep5Rows * kStep5Columns), step5V_(kStep5Rows * kStep5Columns),
      coarseU_(kCoarseRows * kCoarseColumns), coarseV_(kCoarseRows * kCoarseColumns), coarseRowRange_(kCoarseRows * 4),
      mediumRange_(kStep5Columns * kStep5Rows * 4), fineRange_(H * kBlocks * 4) {}

size_t InverseSearch::BytesHeld() const {
  size_t doubles = 0;
  for (const auto* table : {&uRow_, &vRow_, &uCol_, &vCol_, &uPlane_, &vPlane_, &step5U_, &step5V_, &coarseU_,
                            &coarseV_, &coarseRowRange_, &mediumRange_, &fineRange_})
    doubles += table->capacity();
  return doubles * sizeof(double);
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
  ForkJoin(workers, H, [&](int32_t jBegin, int32_t jEnd) {
    (avx2 ? ForwardRowsAvx2 : ForwardRowsSse2)(xWeights_, yWeights_, uCol_.data(), vCol_.data(), refNx_,
                                               uRow_.data(), vRow_.data(), uPlane_.data(), vPlane_.data(), jBegin,
                                               jEnd);
  });
}

// ---- search aids ----------------------------------------------------------

void InverseSearch::BuildStep5AndCoarse() {
  for (int32_t jj = 0; jj < kStep5Rows; ++jj)
    for (int32_t ii = 0; ii < kStep5Columns; ++ii) {
      const int32_t cell = jj * kMediumStep * W + ii * kMediumStep;
      step5U_[jj * kStep5Columns + ii] = uPlane_[cell];
      step5V_[jj * kStep5Columns + ii] = vPlane_[cell];
    }
  for (int32_t r = 0; r < kCoarseRows; ++r) {
    Range range;
    for (int32_t c = 0; c < kCoarseColumns; ++c) {
      const int32_t cell = r * kCoarseStep * W + c * kCoarseStep;
      coarseU_[r * kCoarseColumns + c] = uPlane_[cell];
      coarseV_[r * kCoarseColumns + c] = vPlane_[cell];
      range.Add(uPlane_[cell], vPlane_[cell]);
    }
    range.StoreTo(&coarseRowRange_[r * 4]);
  }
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
    auto merge = [](const Range& a, const Range& b) {
      return Range{std::min(a.uMin, b.uMin), std::max(a.uMax, b.uMax), std::min(a.vMin, b.vMin),
                   std::max(a.vMax, b.vMax)};
    };
    std::array<Range, kLength> two, four, eight, ten;
    for (int32_t x = 0; x + 1 < kLength; ++x) two[x] = merge(one[x], one[x + 1]);
    for (int32_t x = 0; x + 3 < kLength; ++x) four[x] = merge(two[x], two[x + 2]);
    for (int32_t x = 0; x + 7 < kLength; ++x) eight[x] = merge(four[x], four[x + 4]);
    for (int32_t x = 0; x + 9 < kLength; ++x) ten[x] = merge(eight[x], two[x + 8]);
    for (int32_t c = 0; c < kStep5Columns; ++c)
      merge(ten[c], ten[c + kPad]).StoreTo(&mediumRange_[(c * kStep5Rows + jj) * 4]);
  }
}

void InverseSearch::BuildFineBounds(int32_t rowBegin, int32_t rowEnd) {
  for (int32_t j = rowBegin; j < rowEnd; ++j)
    for (int32_t b = 0; b < kBlocks; ++b) {
      Range range;
      for (int32_t i = b * kBlock; i < std::min(b * kBlock + kBlock, W); ++i)
        range.Add(uPlane_[j * W + i], vPlane_[j * W + i]);
      range.StoreTo(&fineRange_[(j * kBlocks + b) * 4]);
    }
}

void InverseSearch::BuildSearchAids(int workers) {
  BuildStep5AndCoarse();
  ForkJoin(workers, H, [&](int32_t begin, int32_t end) {
    BuildFineBounds(begin, end);
    // Share the medium rows out in proportion.
    BuildMediumBounds(begin * kStep5Rows / H, end * kStep5Rows / H);
  });
}

// ---- the search -------------------------------------------------------------

NormalizedCell InverseSearch::Find(double u, double v, Hint& hint) const {
  Best best;
  ScanCoarse(u, v, hint, best);
  // A coarse hit lies on multiples of 50, so the medium scan stays on the
  // step-5 grid; without one it starts from (512, 384), off that grid.
  if (best.distance < kNoCellYet) {
    ScanMediumOnStep5Grid(u, v, best);
  } else {
    ScanMediumAnywhere(u, v, best);
  }
  ScanFine(u, v, best);
  return {best.i - kPlaneBorder, best.j - kPlaneBorder};
}

void InverseSearch::ScanCoarse(double u, double v, Hint& hint, Best& best) const {
  // Rows whose every cell is farther than some real cell cannot hold the
  // first nearest cell; rows that cannot beat the best so far change nothing.
  double upperBound = kInfinity;
  if (hint.coarseCell >= 0) upperBound = CellDistance(coarseU_[hint.coarseCell], coarseV_[hint.coarseCell], u, v);
  int32_t bestCell = -1;
  for (int32_t r = 0; r < kCoarseRows; ++r) {
    const double bound = LowerBound(&coarseRowRange_[r * 4], u, v);
    if (bound > upperBound || bound >= best.distance) continue;
    for (int32_t c = 0; c < kCoarseColumns; ++c) {
      const int32_t cell = r * kCoarseColumns + c;
      const double d = CellDistance(coarseU_[cell], coarseV_[cell], u, v);
      if (d < best.distance) best.distance = d, bestCell = cell;
    }
  }
  if (bestCell >= 0) {
    best.i = bestCell % kCoarseColumns * kCoarseStep;
    best.j = bestCell / kCoarseColumns * kCoarseStep;
    hint.coarseCell = bestCell;
  }
}

void InverseSearch::ScanMediumOnStep5Grid(double u, double v, Best& best) const {
  const int32_t jStart = std::max(best.j - kMediumHalfRows, 0);
  for (int32_t j = jStart; j < std::min(best.j + kMediumHalfRows, H); j += kMediumStep) {
    const int32_t jj = j / kMediumStep;
    const int32_t centre = best.i / kMediumStep;
    if (LowerBound(&mediumRange_[(centre * kStep5Rows + jj) * 4], u, v) >= best.distance) continue;
    const double* rowU = &step5U_[jj * kStep5Columns];
    const double* rowV = &step5V_[jj * kStep5Columns];
    for (int32_t ii = std::max(centre - kMediumWindowHalf, 0);
         ii < std::min(best.i / kMediumStep + kMediumWindowHalf, kStep5Columns); ++ii)
      best.Visit(CellDistance(rowU[ii], rowV[ii], u, v), ii * kMediumStep, j);
  }
}

void InverseSearch::ScanMediumAnywhere(double u, double v, Best& best) const {
  const int32_t jStart = std::max(best.j - kMediumHalfRows, 0);
  for (int32_t j = jStart; j < std::min(best.j + kMediumHalfRows, H); j += kMediumStep)
    for (int32_t i = std::max(best.i - kMediumHalfColumns, 0); i < std::min(best.i + kMediumHalfColumns, W);
         i += kMediumStep)
      best.Visit(CellDistance(uPlane_[j * W + i], vPlane_[j * W + i], u, v), i, j);
}

void InverseSearch::ScanFine(double u, double v, Best& best) const {
  const int32_t jStart = std::max(best.j - kFineHalfRows, 0);
  for (int32_t j = jStart; j < std::min(best.j + kFineHalfRows, H); ++j) {
    const int32_t iStart = std::max(best.i - kFineHalfColumns, 0);
    const int32_t iEnd = std::min(best.i + kFineHalfColumns, W);
    Range window;
    for (int32_t b = iStart / kBlock; b <= (iEnd - 1) / kBlock; ++b) {
      const double* range = &fineRange_[(j * kBlocks + b) * 4];
      window.Add(range[0], range[2]);
      window.Add(range[1], range[3]);
    }
    double windowRange[4];
    window.StoreTo(windowRange);
    if (LowerBound(windowRange, u, v) >= best.distance) continue;
    for (int32_t i = iStart; i < std::min(best.i + kFineHalfColumns, W); ++i)
      best.Visit(CellDistance(uPlane_[j * W + i], vPlane_[j * W + i], u, v), i, j);
  }
}

}  // namespace wb::engine
