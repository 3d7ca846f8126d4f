/*
 * Lays out the points a reach test touches and turns the measured distances into summary figures
 * and checks. ReachPoints places edge, corner and interior points for a screen size; the test
 * fills one RegionReach per region; Mean, P95 and Worst summarise each region; Table prints them
 * as markdown rows; ExpectWithinBounds compares each region's worst distance with a row's bound.
 * The two camera functions give the lens setups the rows measure with.
 */
#include "tests/support/edge_reach.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "sim/receiver/receiver_board.h"

namespace wb::drivers::testing {

const char* RegionName(ScreenRegion region) {
  // The names follow the order of ScreenRegion, because the region's integer value indexes this
  // array.
  constexpr const char* kNames[kScreenRegions] = {"left edge",   "right edge", "top edge",
                                                  "bottom edge", "corners",    "interior"};
  return kNames[static_cast<int>(region)];
}

std::vector<ReachPoint> ReachPoints(double width, double height) {
  const double left = kEdgeInsetPx, right = width - kEdgeInsetPx;
  const double top = kEdgeInsetPx, bottom = height - kEdgeInsetPx;
  std::vector<ReachPoint> points;
  // Edge points run from one spacing in to one spacing short of the far end, so they never meet
  // the corners: on a 768 px high screen y takes 32, 64, ..., 736, which gives 23 points on each
  // side edge.
  for (double y = kEdgeSpacingPx; y <= height - kEdgeSpacingPx; y += kEdgeSpacingPx) {
    points.push_back({left, y, ScreenRegion::kLeftEdge});
    points.push_back({right, y, ScreenRegion::kRightEdge});
  }
  for (double x = kEdgeSpacingPx; x <= width - kEdgeSpacingPx; x += kEdgeSpacingPx) {
    points.push_back({x, top, ScreenRegion::kTopEdge});
    points.push_back({x, bottom, ScreenRegion::kBottomEdge});
  }
  for (const auto& [x, y] : {std::pair{left, top}, {right, top}, {right, bottom}, {left, bottom}}) {
    points.push_back({x, y, ScreenRegion::kCorners});
  }
  constexpr double kLatticePx = 128;
  // The lattice sits at the centres of 128 px cells: on 1024 x 768, x takes 64..960 (8 values) and
  // y takes 64..704 (6 values), 48 interior points.
  for (double y = kLatticePx / 2; y < height; y += kLatticePx) {
    for (double x = kLatticePx / 2; x < width; x += kLatticePx) points.push_back({x, y, ScreenRegion::kInterior});
  }
  return points;
}

double RegionReach::Mean() const {
  // An empty region gives 0 instead of dividing by zero, so a region without touches still prints
  // a row.
  if (distances.empty()) return 0;
  return std::accumulate(distances.begin(), distances.end(), 0.0) / static_cast<double>(distances.size());
}

double RegionReach::P95() const {
  if (distances.empty()) return 0;
  // Sorts a copy so that distances keep their touch order; with 20 touches the rank is (1900 + 99)
  // / 100 = 19, index 18, and with one touch it is index 0.
  std::vector<double> sorted = distances;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank: the smallest value at or above 95 % of the touches.
  return sorted[(sorted.size() * 95 + 99) / 100 - 1];
}

double RegionReach::Worst() const {
  return distances.empty() ? 0 : *std::max_element(distances.begin(), distances.end());
}

std::string ReachFigures::Table(const std::string& label) const {
  std::string table;
  for (int r = 0; r < kScreenRegions; ++r) {
    const RegionReach& region = regions[r];
    // Stays "-" when no inset was recorded, as for the corners and the interior, which
    // InsetFromEdge gives none for.
    std::string inset = "-";
    if (!region.pointerInsets.empty()) {
      const auto [low, high] = std::minmax_element(region.pointerInsets.begin(), region.pointerInsets.end());
      const double mean = std::accumulate(region.pointerInsets.begin(), region.pointerInsets.end(), 0.0) /
                          static_cast<double>(region.pointerInsets.size());
      char text[64];
      std::snprintf(text, sizeof text, "%.1f (%.1f..%.1f)", mean, *low, *high);
      inset = text;
    }
    char row[256];
    // The last column counts the unreached touches out of all touches of the region, reached and
    // unreached together.
    std::snprintf(row, sizeof row, "| %s | %s | %.2f | %.2f | %.2f | %s | %zu of %zu |\n", label.c_str(),
                  RegionName(static_cast<ScreenRegion>(r)), region.Mean(), region.P95(), region.Worst(), inset.c_str(),
                  region.unreached.size(), region.unreached.size() + region.distances.size());
    table += row;
  }
  return table;
}

receiver::CameraParameters MildLensCamera() { return receiver::CameraForType(0x41); }

receiver::CameraParameters StrongLensCamera() {
  // Keeps the type 0x41 camera and changes only the lens coefficients k1 and k2.
  receiver::CameraParameters camera = MildLensCamera();
  camera.k1 = -0.15;
  camera.k2 = 0.02;
  return camera;
}

}  // namespace wb::drivers::testing

namespace wb::drivers::testing {

void ExpectWithinBounds(const ReachFigures& figures, const ReachRow& row) {
  for (int r = 0; r < kScreenRegions; ++r) {
    const auto region = static_cast<ScreenRegion>(r);
    const RegionReach& reach = figures[region];
    std::string unreached;
    for (const std::string& point : reach.unreached) unreached += point + " ";
    // EXPECT rather than ASSERT, so every region reports its own failure in one run.
    EXPECT_TRUE(reach.unreached.empty()) << row.name << ", " << RegionName(region) << ": no pointer at " << unreached;
    // Only interior points use the interior bound; all other regions, corners included, use the
    // edge bound.
    const double bound = region == ScreenRegion::kInterior ? row.interiorBoundPx : row.edgeBoundPx;
    EXPECT_LE(reach.Worst(), bound) << row.name << ", " << RegionName(region);
  }
}

}  // namespace wb::drivers::testing
