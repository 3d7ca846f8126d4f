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

// The camera position the forward model gives a whole normalized point (the
// two-way average the forward stage and the outline use), from the grid
// alone: no plane needs to be held for it.
struct CameraPosition {
  double u = 0;
  double v = 0;
};
CameraPosition ForwardModelAt(const ReferenceGrid& grid, int32_t x, int32_t y);

// The tables a driver keeps: the inverse tables, sized to the grid in use,
// and the outline. The forward planes and the search aids live only while a
// build runs (about 23 MB), so a driver that waits holds under 1 MB.
class PositionTables {
 public:
  // Takes the board's grid, replacing counts outside 2..800 and steps below 1
  // (which would index past the tables or divide by zero) with the previous
  // values, and logs the replacement. Inverse tables of another size start
  // again at zero (every sample maps to the screen's corner until a build).
  void SetInverseGrid(const InverseGrid& inverse, platform::Diagnostics& diagnostics);
  const InverseGrid& Inverse() const { return inverse_; }

  // Row, column and forward stages, then the inverse stage; logs "11".."14".
  // The planes and aids are made for the build and given back after it.
  void BuildTables(const ReferenceGrid& grid, platform::Diagnostics& diagnostics, BuildOptions options = {});

  // Pixel position of a camera sample, or nothing when the sample lies
  // outside the inverse grid (a dark sample).
  std::optional<ScreenPoint> MapToScreen(const ReferenceGrid& grid, double u, double v) const;

  void BuildScreenOutline(const ReferenceGrid& grid);

  double XTable(int32_t k, int32_t m) const { return xTable_[NodeIndex(k, m)]; }
  double YTable(int32_t k, int32_t m) const { return yTable_[NodeIndex(k, m)]; }
  const std::array<int32_t, kOutlineBands>& UpperOutline() const { return upper_; }
  const std::array<int32_t, kOutlineBands>& LowerOutline() const { return lower_; }

  // Bytes held between builds: the inverse tables and the outline.
  size_t BytesHeld() const;
  // What the last build held at once: the planes and aids, and the tables.
  size_t BytesHeldDuringLastBuild() const { return bytesHeldDuringBuild_; }

 private:
  size_t NodeIndex(int32_t k, int32_t m) const { return static_cast<size_t>(k) * inverse_.GridCountB + m; }
  void SizeTablesToGrid();

  InverseGrid inverse_;
  // [k][m], row stride GridCountB: the cell found for node (k, m).
  std::vector<int16_t> xTable_ = std::vector<int16_t>(NodeCount(InverseGrid{}));
  std::vector<int16_t> yTable_ = std::vector<int16_t>(NodeCount(InverseGrid{}));
  std::array<int32_t, kOutlineBands> upper_{};
  std::array<int32_t, kOutlineBands> lower_{};
  size_t bytesHeldDuringBuild_ = 0;

  static size_t NodeCount(const InverseGrid& grid) { return static_cast<size_t>(grid.GridCountA) * grid.GridCountB; }
};

}  // namespace wb::engine
