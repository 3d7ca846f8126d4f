#pragma once
// The inverse search's internals, shared by its source files and open to
// the tests and the benchmark: the stages' geometry, the aids one vertical
// line u shares, and the row ranges the bounds are taken from.
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/inverse_search.h"
#include "engine/simd.h"

namespace wb::engine::inverse_search_detail {

using simd::Abs;
using simd::Max;
using simd::Min;

// The coarse cells that can be the nearest for some camera point on one
// vertical line u, in scan order: every other cell is farther than one of
// them wherever v lies on that line. |v| up to vReach sizes the margin
// for rounding.
constexpr int32_t kCoarseCells = 17 * 22;
struct CoarseCandidates {
  int32_t count = 0;
  alignas(32) double u[kCoarseCells + 4];
  alignas(32) double v[kCoarseCells + 4];
  int32_t cell[kCoarseCells];
};

// Per medium row (every fifth plane row), for one vertical line u, two
// windows of kNarrowCells and kWideCells around the first step-5 column
// at which the row's running highest u reaches u: where each starts, and
// how far from u at least the row's cells outside it lie. Only the cells
// around that column can be near a point on the line; the others are
// proven far by their u alone.
constexpr int32_t kMediumRows = (kPlaneHeight + 4) / 5;
constexpr int32_t kMediumColumns = (kPlaneWidth + 4) / 5;
constexpr int32_t kNarrowCells = 8;
constexpr int32_t kWideCells = 12;
struct WindowAroundCrossing {
  int32_t first[kMediumRows];
  double farGap[kMediumRows];
};
struct MediumCrossings {
  WindowAroundCrossing narrow, wide;
};

// What the search of every node on one vertical line u shares.
struct LineAids {
  CoarseCandidates coarse;
  MediumCrossings crossings;
};

constexpr int32_t W = kPlaneWidth;
constexpr int32_t H = kPlaneHeight;
constexpr double kNoCellYet = 99999.0;
constexpr int32_t kStartI = 512;
constexpr int32_t kStartJ = 384;

// Coarse stage: rows 0, 50 .. 800, columns 0, 50 .. 1050.
constexpr int32_t kCoarseStep = 50;
constexpr int32_t kCoarseRows = 17;
constexpr int32_t kCoarseColumns = 22;
static_assert(kCoarseCells == kCoarseRows * kCoarseColumns);
// Medium stage: every fifth cell, within 100 rows and 50 columns of the best.
constexpr int32_t kMediumStep = 5;
constexpr int32_t kStep5Rows = (H + kMediumStep - 1) / kMediumStep;     // 166
constexpr int32_t kStep5Columns = (W + kMediumStep - 1) / kMediumStep;  // 217
constexpr int32_t kMediumHalfRows = 100;
constexpr int32_t kMediumHalfColumns = 50;
constexpr int32_t kMediumWindowHalf = kMediumHalfColumns / kMediumStep;  // 10 step-5 cells
static_assert(kStep5Rows == kMediumRows && kStep5Columns == kMediumColumns);
// A medium row whose cells away from the node's line are proven far is
// resolved over the 8 or 12 cells around the line's crossing instead of its
// whole window of 20.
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

// Row scans load whole vectors; a row's last vector may reach past the row,
// so every scanned array has one vector of slack at its end.
constexpr int32_t kVectorSlack = 4;

}  // namespace wb::engine::inverse_search_detail
