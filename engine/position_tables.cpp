#include "engine/position_tables.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/fork_join.h"
#include "shared/debug_log.h"

namespace wb::engine {
namespace {

// Steps this large would overflow node values in 32 bits.
constexpr int32_t kMaxGridStep = 1000000;

int32_t TruncToInt32(double value) { return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0)); }

}  // namespace

size_t PositionTables::BytesHeld() const {
  return (xTable_.capacity() + yTable_.capacity()) * sizeof(int16_t) + sizeof(upper_) + sizeof(lower_);
}

void PositionTables::SizeTablesToGrid() {
  // Fresh vectors, so a smaller grid gives its memory back too.
  xTable_ = std::vector<int16_t>(NodeCount(inverse_));
  yTable_ = std::vector<int16_t>(NodeCount(inverse_));
}

void PositionTables::SetInverseGrid(const InverseGrid& inverse, platform::Diagnostics& diagnostics) {
  // MapToScreen needs two nodes per axis; the tables hold 800.
  auto take = [&](const char* name, int32_t value, int32_t low, int32_t high, int32_t& field) {
    if (value < low || value > high) {
      LogDebug(diagnostics, "%s=%d out of range, keeping %d\n", name, value, field);
      return;
    }
    field = value;
  };
  take("GridCountA", inverse.GridCountA, 2, kInverseCapacity, inverse_.GridCountA);
  take("GridCountB", inverse.GridCountB, 2, kInverseCapacity, inverse_.GridCountB);
  take("GridStepA", inverse.GridStepA, 1, kMaxGridStep, inverse_.GridStepA);
  take("GridStepB", inverse.GridStepB, 1, kMaxGridStep, inverse_.GridStepB);
  inverse_.OutlineDefault = inverse.OutlineDefault;
  if (xTable_.size() != NodeCount(inverse_)) SizeTablesToGrid();
}

void PositionTables::BuildTables(const ReferenceGrid& grid, platform::Diagnostics& diagnostics, BuildOptions options) {
  // The planes and aids are held for this build only.
  const auto search = std::make_unique<InverseSearch>();
  LogDebug(diagnostics, "11");
  search->BuildRowTables(grid);
  LogDebug(diagnostics, "12");
  search->BuildColumnTables(grid);
  LogDebug(diagnostics, "13");
  search->BuildForwardPlanes(options.workers, options.allowAvx2);
  LogDebug(diagnostics, "14");
  const InverseSearch::NodeGrid nodes{inverse_.GridCountB, inverse_.GridStepA, inverse_.GridStepB,
                                      inverse_.GridCountB, xTable_.data(),     yTable_.data()};
  // One node column per piece (up to 800 searches, a fraction of a
  // millisecond): the workers then finish within one column of each other.
  constexpr int32_t kNodeColumnsPerPiece = 1;
  ForkJoin(options.workers, inverse_.GridCountA, kNodeColumnsPerPiece,
           [&](int32_t begin, int32_t end) { search->FindNodes(nodes, begin, end, options.allowAvx2); });
  bytesHeldDuringBuild_ = search->BytesHeld() + BytesHeld();
}

std::optional<ScreenPoint> PositionTables::MapToScreen(const ReferenceGrid& grid, double u, double v) const {
  const double stepA = inverse_.GridStepA;
  const double stepB = inverse_.GridStepB;
  const double nodeA = u / stepA;
  const double nodeB = v / stepB;
  // k + 1 and m + 1 must be nodes too; NaN fails these tests as well.
  if (!(nodeA > -1.0 && nodeA < inverse_.GridCountA - 1) || !(nodeB > -1.0 && nodeB < inverse_.GridCountB - 1))
    return std::nullopt;
  const auto k = static_cast<int32_t>(nodeA);
  const auto m = static_cast<int32_t>(nodeB);
  const double du = u - k * inverse_.GridStepA;
  const double dv = v - m * inverse_.GridStepB;
  // The plane through the node and its two forward neighbours; the 16-bit
  // cells convert to the same doubles the search found.
  const size_t nextK = static_cast<size_t>(inverse_.GridCountB);
  auto interpolate = [&](const std::vector<int16_t>& table) {
    const int16_t* node = &table[NodeIndex(k, m)];
    const double here = node[0], nextA = node[nextK], nextB = node[1];
    return here + (nextA - here) * du / stepA + (nextB - here) * dv / stepB;
  };
  return ScreenPoint{interpolate(xTable_) * grid.scaleX, interpolate(yTable_) * grid.scaleY};
}

CameraPosition ForwardModelAt(const ReferenceGrid& grid, int32_t x, int32_t y) {
  const int32_t refNx = std::clamp(grid.RefNx, kMinGridSide, kMaxGridSide);
  const int32_t refNy = std::clamp(grid.RefNy, kMinGridSide, kMaxGridSide);
  const AxisPoint xp = MakeAxisPoint(grid.columnNode.data(), refNx, x);
  const AxisPoint yp = MakeAxisPoint(grid.rowNode.data(), refNy, y);
  // The two-way average of the forward stage at this point.
  double uAcross[kMaxGridSide], vAcross[kMaxGridSide], uAlong[kMaxGridSide], vAlong[kMaxGridSide];
  for (int32_t c = 0; c < refNx; ++c) {
    double ul[kMaxGridSide], vl[kMaxGridSide];
    for (int32_t r = 0; r < refNy; ++r) ul[r] = grid.Ul[r * refNx + c], vl[r] = grid.Vl[r * refNx + c];
    uAcross[c] = yp.Evaluate(ul);
    vAcross[c] = yp.Evaluate(vl);
  }
  for (int32_t r = 0; r < refNy; ++r) {
    uAlong[r] = xp.Evaluate(&grid.Ul[r * refNx]);
    vAlong[r] = xp.Evaluate(&grid.Vl[r * refNx]);
  }
  return {(xp.Evaluate(uAcross) + yp.Evaluate(uAlong)) * 0.5, (xp.Evaluate(vAcross) + yp.Evaluate(vAlong)) * 0.5};
}

void PositionTables::BuildScreenOutline(const ReferenceGrid& grid) {
  upper_.fill(0);
  lower_.fill(inverse_.OutlineDefault);
  // 1 % outside the screen, in normalized units.
  const int32_t left = TruncToInt32((grid.scrX / -100) / grid.scaleX);
  const int32_t right = TruncToInt32((grid.scrX + grid.scrX / 100) / grid.scaleX);
  const int32_t top = TruncToInt32((grid.scrY / -100) / grid.scaleY);
  const int32_t bottom = TruncToInt32((grid.scrY + grid.scrY / 100) / grid.scaleY);

  auto see = [&](int32_t xi, int32_t yi) {
    const CameraPosition camera = ForwardModelAt(grid, xi, yi);
    double u = camera.u;
    const double v = camera.v;
    if (u < 0) u = 0;
    const int32_t band = v >= 0 ? TruncToInt32(v / 2) : 0;
    if (band >= kOutlineBands) return;  // the board keeps no band there
    if (u > upper_[band]) upper_[band] = TruncToInt32(u);
    if (u < lower_[band]) lower_[band] = TruncToInt32(u);
  };
  for (int32_t x = left; x <= right; ++x) see(x, top);
  for (int32_t x = left; x <= right; ++x) see(x, bottom);
  for (int32_t y = top; y <= bottom; ++y) see(left, y);
  for (int32_t y = top; y <= bottom; ++y) see(right, y);

  for (int32_t b = 0; b < kOutlineBands; ++b) {
    if (upper_[b] > inverse_.OutlineDefault) upper_[b] = inverse_.OutlineDefault;
    if (lower_[b] < 0) lower_[b] = 1;
  }
}

}  // namespace wb::engine
