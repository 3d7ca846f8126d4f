// Pointer accuracy of the whole mapping chain against a camera model:
// calibrate on a 9- or 12-point grid (three averaged samples per target, as
// the calibration run does), build the tables, then move the pen over a
// dense grid of screen points and compare where the pointer lands (absolute
// pointer units, back in pixels) with where the pen was. A plain homography
// through the four corner targets is measured beside it. The errors are
// given for the whole screen, for its outer 12-pixel ring and for the rest.
// The inverse grid is a type 0x41 board's (342 x 600 nodes, steps 3 and 1).
//
//   accuracy_harness            prints a markdown table
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/position_tables.h"
#include "engine/reference_grid.h"
#include "link/board_features.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/screen.h"
#include "shared/shared_block.h"
#include "sim/receiver/camera_model.h"
#include "sim/receiver/receiver_board.h"

namespace {

using namespace wb;

// Swallows every log and stdout line, so the markdown table is the only thing the harness prints.
class QuietDiagnostics : public platform::Diagnostics {
 public:
  void DebugLine(std::string_view) override {}
  void StandardOutput(std::string_view) override {}
};

// Reports a fixed 1024 x 768 primary screen, the same size the dense test grid in Measure walks,
// and ignores all drawing.
class FixedScreen : public platform::Screen {
 public:
  platform::ScreenSize PrimarySize() override { return {1024, 768}; }
  void DrawCircle(int32_t, int32_t, int32_t, uint32_t) override {}
  void RepaintAll() override {}
};

// The nine coefficients form a 3 x 3 matrix in row order; Apply divides by the third row's result,
// so the mapping is projective rather than affine.
struct Homography {
  double h[9];
  void Apply(double u, double v, double& x, double& y) const {
    const double w = h[6] * u + h[7] * v + h[8];
    x = (h[0] * u + h[1] * v + h[2]) / w;
    y = (h[3] * u + h[4] * v + h[5]) / w;
  }
};

// Camera -> screen through four point pairs (8 x 8 linear system, h8 = 1).
Homography FitHomography(const std::array<double, 4>& u, const std::array<double, 4>& v, const std::array<double, 4>& x,
                         const std::array<double, 4>& y) {
  // Each point pair gives two rows of an 8 x 9 augmented matrix, with the right-hand side in
  // column 8: x = (h0 u + h1 v + h2) / (h6 u + h7 v + 1) becomes h0 u + h1 v + h2 - h6 u x - h7 v
  // x = x, and likewise for y with h3..h5.
  double a[8][9] = {};
  for (int p = 0; p < 4; ++p) {
    const double r1[9] = {u[p], v[p], 1, 0, 0, 0, -u[p] * x[p], -v[p] * x[p], x[p]};
    const double r2[9] = {0, 0, 0, u[p], v[p], 1, -u[p] * y[p], -v[p] * y[p], y[p]};
    std::copy(r1, r1 + 9, a[2 * p]);
    std::copy(r2, r2 + 9, a[2 * p + 1]);
  }
  // Gauss-Jordan elimination with partial pivoting clears column c from every other row, not only
  // the rows below, so the matrix ends up diagonal and each unknown is read directly.
  for (int c = 0; c < 8; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      // Columns before c are already zero in the pivot row, so starting at k = c loses nothing.
      for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Homography result;
  for (int i = 0; i < 8; ++i) result.h[i] = a[i][8] / a[i][i];
  result.h[8] = 1;
  return result;
}

// Collects per-point distances in pixels, plus a count of points that gave no position. Row sorts
// the values in place. For 100 values the p95 index is 100 * 95 / 100 = 95, the 96th smallest.
struct Errors {
  std::vector<double> values;
  int dark = 0;
  void Add(double e) { values.push_back(e); }
  std::string Row() {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double e : values) sum += e;
    const double mean = values.empty() ? 0 : sum / values.size();
    const double p95 = values.empty() ? 0 : values[values.size() * 95 / 100];
    const double max = values.empty() ? 0 : values.back();
    char text[128];
    std::snprintf(text, sizeof text, "%.2f | %.2f | %.2f | %d", mean, p95, max, dark);
    return text;
  }
};

// Where the pointer lands, in pixels, for a mapped position.
double PointerPixel(double pixels, double unitsPerPixel, int32_t screen) {
  // The position is first truncated to whole absolute pointer units, as the pointer would receive
  // it, and then scaled back to pixels. So the error includes that rounding: with 64 units per
  // pixel, 512 px becomes 32768 units and then 32768 * 1024 / 65535 ≈ 512.01 px.
  const auto units = static_cast<int32_t>(pixels * unitsPerPixel);
  return units * static_cast<double>(screen) / 65535.0;
}

void Measure(const char* cameraName, const receiver::CameraParameters& parameters, int32_t refNx, int32_t refNy) {
  QuietDiagnostics diagnostics;
  FixedScreen screen;
  shared::PrivateBlock memory;
  shared::SharedBlock block(memory.Memory());
  block.SetGrid(refNx, refNy, 5);
  engine::ReferenceGrid grid;
  engine::LayoutTargets(grid, block, screen, diagnostics, 0, 0);

  receiver::CameraModel camera(parameters, 7);
  // Calibration: the mean of three samples at every target.
  for (int32_t r = 0; r < grid.RefNy; ++r)
    for (int32_t c = 0; c < grid.RefNx; ++c) {
      double su = 0, sv = 0;
      for (int n = 0; n < 3; ++n) {
        const auto seen = camera.Observe(grid.columnX[c], grid.rowY[r]);
        su += seen ? seen->u : 0, sv += seen ? seen->v : 0;
      }
      // Targets are stored row by row, at index r * RefNx + c.
      grid.Ul[r * grid.RefNx + c] = su / 3, grid.Vl[r * grid.RefNx + c] = sv / 3;
    }
  auto tables = std::make_unique<engine::PositionTables>();
  // The type 0x41 board's inverse-grid geometry is set before the tables are built from the
  // calibrated grid.
  const link::BoardFeatures type41 = *link::FeaturesOfType(0x41, link::LinkKind::kUsb);
  tables->SetInverseGrid(
      {type41.uNodeCount, type41.vNodeCount, type41.uNodeStep, type41.vNodeStep, type41.outlineDefault}, diagnostics);
  tables->BuildTables(grid, diagnostics);

  // last is the index of the bottom row's first target. The corners run top-left, top-right,
  // bottom-right, bottom-left, matching cornerX and cornerY. On a 4 x 3 grid they are 0, 3, 11 and
  // 8.
  const int32_t last = (grid.RefNy - 1) * grid.RefNx;
  const int32_t corner[4] = {0, grid.RefNx - 1, last + grid.RefNx - 1, last};
  const double cornerX[4] = {double(grid.columnX[0]), double(grid.columnX[grid.RefNx - 1]),
                             double(grid.columnX[grid.RefNx - 1]), double(grid.columnX[0])};
  const double cornerY[4] = {double(grid.rowY[0]), double(grid.rowY[0]), double(grid.rowY[grid.RefNy - 1]),
                             double(grid.rowY[grid.RefNy - 1])};
  std::array<double, 4> cu, cv, cx, cy;
  for (int p = 0; p < 4; ++p)
    cu[p] = grid.Ul[corner[p]], cv[p] = grid.Vl[corner[p]], cx[p] = cornerX[p], cy[p] = cornerY[p];
  const Homography homography = FitHomography(cu, cv, cx, cy);

  constexpr double kRingPx = 12;
  Errors tableErrors, ringErrors, interiorErrors, homographyErrors;
  // Samples the centre of every 8-pixel cell: 128 x 96 = 12288 points.
  for (double y = 4; y < 768; y += 8)
    for (double x = 4; x < 1024; x += 8) {
      const auto seen = camera.Observe(x, y);
      // A point the camera cannot see counts as dark in both whole-screen rows but in neither the
      // ring nor the interior.
      if (!seen) {
        ++tableErrors.dark, ++homographyErrors.dark;
        continue;
      }
      // With samples at 4, 12, ... 1020, the ring holds only x = 4 and x = 1020 and y = 4 and y =
      // 764, since 12 is not below 12 and 1012 is not above 1012.
      const bool inRing = x < kRingPx || y < kRingPx || x > 1024 - kRingPx || y > 768 - kRingPx;
      Errors& region = inRing ? ringErrors : interiorErrors;
      if (const auto point = tables->MapToScreen(grid, seen->u, seen->v)) {
        const double error = std::hypot(PointerPixel(point->X, grid.pointerX, grid.scrX) - x,
                                        PointerPixel(point->Y, grid.pointerY, grid.scrY) - y);
        tableErrors.Add(error);
        region.Add(error);
      } else {
        ++tableErrors.dark, ++region.dark;
      }
      double hx, hy;
      // The homography's output is taken as pixels and passes through the same unit rounding, so
      // both mappings carry the same quantisation error.
      homography.Apply(seen->u, seen->v, hx, hy);
      homographyErrors.Add(
          std::hypot(PointerPixel(hx, grid.pointerX, grid.scrX) - x, PointerPixel(hy, grid.pointerY, grid.scrY) - y));
    }
  const int targets = grid.RefNx * grid.RefNy;
  std::printf("| %s | %d | tables | whole screen | %s |\n", cameraName, targets, tableErrors.Row().c_str());
  std::printf("| %s | %d | tables | outer 12 px | %s |\n", cameraName, targets, ringErrors.Row().c_str());
  std::printf("| %s | %d | tables | interior | %s |\n", cameraName, targets, interiorErrors.Row().c_str());
  std::printf("| %s | %d | 4-point homography | whole screen | %s |\n", cameraName, targets,
              homographyErrors.Row().c_str());
}

}  // namespace

int main() {
  const receiver::CameraParameters mild = receiver::CameraForType(0x41);  // keystone, k1 -0.05, noise 0.25
  receiver::CameraParameters strong = mild;
  strong.k1 = -0.15;
  strong.k2 = 0.02;
  const receiver::CameraParameters beyondGrid = receiver::BeyondGridCamera();
  std::printf(
      "| camera | targets | mapping | points | mean px | p95 px | max px | dark |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const auto& [name, parameters] :
       {std::pair{"aimed, mild (k1 -0.05)", mild}, std::pair{"aimed, strong (k1 -0.15, k2 0.02)", strong},
        std::pair{"beyond the grid, mild", beyondGrid}}) {
    Measure(name, parameters, 3, 3);
    Measure(name, parameters, 4, 3);
  }
}
