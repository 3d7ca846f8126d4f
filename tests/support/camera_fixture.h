#pragma once
// Synthetic cameras for the table tests: a projective view of the screen with
// radial lens distortion, giving the Ul/Vl a calibration would measure.
#include <cmath>
#include <cstdint>

#include "engine/reference_grid.h"
#include "shared/shared_block.h"
#include "tests/support/recording_ports.h"

namespace wb::engine::testing {

struct SyntheticCamera {
  // Camera point = centre + scale * projective(x, y) around the screen centre,
  // then radial distortion k1 about the camera centre.
  double centreU = 512, centreV = 300;
  double scaleU = 0.8, scaleV = 0.6;
  double tiltX = 0.00012, tiltY = -0.00008;  // projective terms
  double shear = 0.03;
  double rotation = 0.02;  // radians
  double k1 = -0.06;       // radial term at r = 1 (half the camera width)

  void Project(double x, double y, double& u, double& v) const {
    const double dx = x - 512, dy = y - 384;
    const double w = 1.0 + tiltX * dx + tiltY * dy;
    const double px = (dx + shear * dy) / w, py = dy / w;
    const double rx = std::cos(rotation) * px - std::sin(rotation) * py;
    const double ry = std::sin(rotation) * px + std::cos(rotation) * py;
    double cu = scaleU * rx, cv = scaleV * ry;
    const double r2 = (cu * cu + cv * cv) / (centreU * centreU);
    const double factor = 1.0 + k1 * r2;
    u = centreU + cu * factor;
    v = centreV + cv * factor;
  }
};

// A laid-out grid (screen 1024 x 768 unless given) measured by `camera`.
inline ReferenceGrid MeasuredGrid(int32_t refNx, int32_t refNy, int32_t sideSpace, const SyntheticCamera& camera,
                                  int32_t scrX = 1024, int32_t scrY = 768) {
  shared::PrivateBlock memory;
  shared::SharedBlock block(memory.Memory());
  block.SetGrid(refNx, refNy, sideSpace);
  FixedScreen screen(scrX, scrY);
  RecordingDiagnostics diagnostics;
  ReferenceGrid grid;
  LayoutTargets(grid, block, screen, diagnostics, 0, 0);
  for (int32_t r = 0; r < grid.RefNy; ++r)
    for (int32_t c = 0; c < grid.RefNx; ++c)
      camera.Project(grid.columnNode[c], grid.rowNode[r], grid.Ul[r * grid.RefNx + c], grid.Vl[r * grid.RefNx + c]);
  return grid;
}

// u rises to the middle of every row and falls after it, so the cells of a
// row are not in order of u.
inline void FoldedRows(ReferenceGrid& grid) {
  const double middle = (grid.RefNx - 1) / 2.0;
  for (int32_t r = 0; r < grid.RefNy; ++r)
    for (int32_t c = 0; c < grid.RefNx; ++c) grid.Ul[r * grid.RefNx + c] = 600 - 250 * std::fabs(c - middle);
}

}  // namespace wb::engine::testing
