// The search itself: for a camera point, the coarse, medium and fine scans
// of the forward planes, with rows skipped by their bounds; instantiated
// for SSE2 and AVX2.
#include "engine/inverse_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/inverse_search_detail.h"
#include "engine/simd.h"

namespace wb::engine {

using namespace inverse_search_detail;
using simd::LaneMin;
using simd::MoveMask;
using simd::SmallestInEveryLane;

namespace {

struct Best {
  double distance = kNoCellYet;
  int32_t i = kStartI;
  int32_t j = kStartJ;
};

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
  const MediumCrossings& line;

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

  static WB_INLINE bool Proves(const WindowAroundCrossing& window, int32_t cells, int32_t row, int32_t start,
                               int32_t end, double best) {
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
WB_INLINE bool ScanChunk(const double* planeU, const double* planeV, int32_t stride, int32_t first, double u, double v,
                         const Narrowing& narrowing, Best& best) {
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
  WB_INLINE static void MediumOnStep5Grid(const InverseSearch& s, const MediumCrossings& crossings, double u, double v,
                                          Best& best) {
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
  WB_INLINE static void MediumInStep5Units(const InverseSearch& s, const MediumCrossings& crossings, double u, double v,
                                           Best& grid) {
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
              s.step5U_, s.step5V_, kStep5Columns, first, u, v, narrowing, grid))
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
      if (!ScanChunk<V, kFineHalfColumns, W, kFineHalfRows, H, kFineChunk>(s.uPlane_, s.vPlane_, W, first, u, v,
                                                                           WholeWindow{}, best))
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
  WB_INLINE static NormalizedCell Find(const InverseSearch& s, const LineAids& line, double u, double v) {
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
        nodes.xTable[k * nodes.stride + m] = static_cast<int16_t>(cell.x);
        nodes.yTable[k * nodes.stride + m] = static_cast<int16_t>(cell.y);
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
