#pragma once
// Lookup tables from camera coordinates to the screen: the forward model
// sampled on every cell of the normalized space, the inverse tables over a
// regular camera grid found by searching it, the per-sample mapping, and the
// camera-space outline of the screen that the board is told about.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/forward_model.h"
#include "engine/inverse_search.h"
#include "engine/reference_grid.h"
#include "platform/ports/diagnostics.h"

namespace wb::engine {

constexpr int32_t kInverseCapacity = 800;
constexpr int32_t kOutlineBands = 320;

// The camera grid of the inverse tables, chosen by the board type (or
// TAB_Def.dat), with the outline's starting value.
struct InverseGrid {
  int32_t GridCountA = 250;
  int32_t GridCountB = 250;
  int32_t GridStepA = 3;
  int32_t GridStepB = 3;
  int32_t OutlineDefault = 750;
};

struct ScreenPoint {
  double X = 0;
  double Y = 0;
};

struct BuildOptions {
  int workers = 2;        // threads of the compute fork-join (1 or 2)
  bool allowAvx2 = true;  // false forces the SSE2 kernels (same bits)
};

class PositionTables {
 public:
  // Allocates every table once, at full capacity.
  PositionTables();

  // Takes the board's grid, replacing counts outside 2..800 and steps below 1
  // (which would index past the tables or divide by zero) with the previous
  // values, and logs the replacement.
  void SetInverseGrid(const InverseGrid& inverse, platform::Diagnostics& diagnostics);
  const InverseGrid& Inverse() const { return inverse_; }

  // Row, column, forward and inverse stages; logs "11".."14".
  void BuildTables(const ReferenceGrid& grid, platform::Diagnostics& diagnostics, BuildOptions options = {});

  // Normalized (x, y) of the screen cell whose forward value is nearest to
  // (u, v), as the inverse stage finds it.
  NormalizedCell NearestScreenCell(double u, double v) const { return search_.Find(u, v); }

  // Pixel position of a camera sample, or nothing when the sample lies
  // outside the inverse grid (a dark sample).
  std::optional<ScreenPoint> MapToScreen(const ReferenceGrid& grid, double u, double v) const;

  void BuildScreenOutline(const ReferenceGrid& grid);

  double ForwardU(int32_t i, int32_t j) const { return search_.ForwardU(i, j); }
  double ForwardV(int32_t i, int32_t j) const { return search_.ForwardV(i, j); }
  double XTable(int32_t k, int32_t m) const { return xTable_[k * kInverseCapacity + m]; }
  double YTable(int32_t k, int32_t m) const { return yTable_[k * kInverseCapacity + m]; }
  const std::array<int32_t, kOutlineBands>& UpperOutline() const { return upper_; }
  const std::array<int32_t, kOutlineBands>& LowerOutline() const { return lower_; }

  // Bytes held by the tables and the search aids.
  size_t BytesHeld() const;

 private:
  InverseGrid inverse_;
  InverseSearch search_;
  std::vector<double> xTable_;  // [k][m], row stride kInverseCapacity
  std::vector<double> yTable_;
  std::array<int32_t, kOutlineBands> upper_{};
  std::array<int32_t, kOutlineBands> lower_{};
};

}  // namespace wb::engine
