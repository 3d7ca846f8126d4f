/*
 * Builds the reference tables from a grid of calibration values: per-pixel u and v planes, inverse
 * x and y tables, and per-band outline limits. OracleBlendedQuadratic interpolates along one axis
 * by blending two overlapping three-point parabolas, and TwoWay averages an interpolation along x
 * with one along y. OracleBuildTables fills the planes before searching them for the inverse
 * tables, which NearestScreenCell reads. OracleBuildScreenOutline walks the screen's border,
 * widened by one percent on each side, and keeps, for each v band, the smallest and largest u met.
 */
#include "tests/support/tables_oracle.h"

#include <cmath>

namespace wb::engine::oracle {
namespace {

// Plane indices are offset by 30: i runs over x from -30 to 1053 and j over y from -30 to 797.
constexpr int W = OracleTables::kWidth;
constexpr int H = OracleTables::kHeight;

// Lagrange form of the parabola through nodes t[0..2] with values w[0..2].
double Q(const double* t, const double* w, double x) {
  // Each l is 1 at its own node and 0 at the other two, so the sum passes through all three
  // points; e.g. nodes 0, 1, 2 with values 0, 1, 4 at x = 3 give l0 = 1, l1 = -3, l2 = 3 and a
  // result of 9. The nodes must be distinct.
  const double l0 = ((x - t[1]) * (x - t[2])) / ((t[0] - t[1]) * (t[0] - t[2]));
  const double l1 = ((x - t[0]) * (x - t[2])) / ((t[1] - t[0]) * (t[1] - t[2]));
  const double l2 = ((x - t[0]) * (x - t[1])) / ((t[2] - t[0]) * (t[2] - t[1]));
  return w[0] * l0 + w[1] * l1 + w[2] * l2;
}

// Finds the plane cell whose (u, v) lies nearest in city-block distance by searching coarse to
// fine: steps of 50 over the whole plane, then steps of 5 and then 1 around the best cell so far.
// The start at (512, 384) with distance 99999 is replaced by the first closer cell.
void NearestScreenCell(const OracleTables& t, double u, double v, int& ibest, int& jbest) {
  double best = 99999.0;
  ibest = 512;
  jbest = 384;
  auto visit = [&](int i, int j) {
    const double d = std::fabs(t.V(i, j) - v) + std::fabs(t.U(i, j) - u);
    if (d < best) {
      best = d;
      ibest = i;
      jbest = j;
    }
  };
  for (int j = 0; j <= 800; j += 50)
    for (int i = 0; i <= 1050; i += 50) visit(i, j);
  // The lower limits come from the best cell when each loop starts, while the upper limit of the j
  // loop is recomputed from the live jbest on every test, so the window can shift as closer cells
  // turn up.
  const int jb1 = jbest;
  for (int j = std::max(jb1 - 100, 0); j < std::min(jbest + 100, H); j += 5)
    for (int i = std::max(ibest - 50, 0); i < std::min(ibest + 50, W); i += 5) visit(i, j);
  const int jb2 = jbest;
  for (int j = std::max(jb2 - 10, 0); j < std::min(jbest + 10, H); j += 1)
    for (int i = std::max(ibest - 5, 0); i < std::min(ibest + 5, W); i += 1) visit(i, j);
}

// Equal weights: an x-wise value of 10 and a y-wise value of 14 give 12.
double TwoWay(const ReferenceGrid& g, const double* Ucol_j, const double* Urow_i, double x, double y) {
  return (OracleBlendedQuadratic(g.columnNode.data(), Ucol_j, g.RefNx, x) +
          OracleBlendedQuadratic(g.rowNode.data(), Urow_i, g.RefNy, y)) *
         0.5;
}

}  // namespace

// With three nodes, or x at or below t[1], a single parabola on the first three nodes is used; at
// or above t[n-2], one on the last three. Otherwise, for t[i-1] < x <= t[i], the parabolas on
// nodes i-2..i and i-1..i+1 are blended linearly by x's place in that interval, so the result is
// continuous. With nodes 0 to 4 and x = 1.5, i is 2 and each parabola gets weight 0.5. Nodes must
// rise.
double OracleBlendedQuadratic(const double* t, const double* w, int n, double x) {
  if (n == 3 || x <= t[1]) return Q(t, w, x);
  if (x >= t[n - 2]) return Q(t + n - 3, w + n - 3, x);
  int i = 2;
  while (!(x <= t[i])) ++i;
  return Q(t + i - 1, w + i - 1, x) * (x - t[i - 1]) / (t[i] - t[i - 1]) +
         Q(t + i - 2, w + i - 2, x) * (t[i] - x) / (t[i] - t[i - 1]);
}

void OracleBuildTables(const ReferenceGrid& g, const InverseGrid& inv, OracleTables& t) {
  const int nx = g.RefNx;
  const int ny = g.RefNy;
  // Regroup the grid by row and by column.
  double ulRow[7][7], vlRow[7][7], ulCol[7][7], vlCol[7][7];
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      ulRow[r][c] = ulCol[c][r] = g.Ul[r * nx + c];
      vlRow[r][c] = vlCol[c][r] = g.Vl[r * nx + c];
    }
  // Static, because these arrays are large; concurrent calls would therefore share them.
  static double Urow[7][W], Vrow[7][W], Ucol[7][H], Vcol[7][H];
  // Each grid row is interpolated along x, and each column along y, once for every pixel index, so
  // the per-pixel loop below only combines precomputed values.
  for (int r = 0; r < ny; ++r)
    for (int i = 0; i < W; ++i) {
      Urow[r][i] = OracleBlendedQuadratic(g.columnNode.data(), ulRow[r], nx, i - 30);
      Vrow[r][i] = OracleBlendedQuadratic(g.columnNode.data(), vlRow[r], nx, i - 30);
    }
  for (int c = 0; c < nx; ++c)
    for (int j = 0; j < H; ++j) {
      Ucol[c][j] = OracleBlendedQuadratic(g.rowNode.data(), ulCol[c], ny, j - 30);
      Vcol[c][j] = OracleBlendedQuadratic(g.rowNode.data(), vlCol[c], ny, j - 30);
    }
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      double uc[7], vc[7], ur[7], vr[7];
      for (int c = 0; c < nx; ++c) uc[c] = Ucol[c][j], vc[c] = Vcol[c][j];
      for (int r = 0; r < ny; ++r) ur[r] = Urow[r][i], vr[r] = Vrow[r][i];
      t.uPlane[i * H + j] = TwoWay(g, uc, ur, i - 30, j - 30);
      t.vPlane[i * H + j] = TwoWay(g, vc, vr, i - 30, j - 30);
    }
  // For each inverse node, u = k * GridStepA and v = m * GridStepB are located in the planes and
  // turned back into pixels by removing the offset of 30. The row stride is kCapacity, so both
  // counts must stay at or below 800.
  for (int k = 0; k < inv.GridCountA; ++k)
    for (int m = 0; m < inv.GridCountB; ++m) {
      int ib, jb;
      NearestScreenCell(t, k * inv.GridStepA, m * inv.GridStepB, ib, jb);
      t.xTable[k * OracleTables::kCapacity + m] = ib - 30;
      t.yTable[k * OracleTables::kCapacity + m] = jb - 30;
    }
}

void OracleBuildScreenOutline(const ReferenceGrid& g, const InverseGrid& inv, OracleTables& t) {
  // Upper starts at 0 and lower at OutlineDefault, so the first point in a band sets both limits.
  t.upper.fill(0);
  t.lower.fill(inv.OutlineDefault);
  // Truncated toward zero; e.g. scrX = 1000 and scaleX = 1 give left = -10 and right = 1010.
  const int left = static_cast<int>((g.scrX / -100) / g.scaleX);
  const int right = static_cast<int>((g.scrX + g.scrX / 100) / g.scaleX);
  const int top = static_cast<int>((g.scrY / -100) / g.scaleY);
  const int bottom = static_cast<int>((g.scrY + g.scrY / 100) / g.scaleY);
  const int nx = g.RefNx;
  const int ny = g.RefNy;
  auto point = [&](int xi, int yi) {
    const double x = xi;
    const double y = yi;
    double ulRow[7], vlRow[7], ulCol[7], vlCol[7], uc[7], vc[7], ur[7], vr[7];
    for (int c = 0; c < nx; ++c) {
      // The same two-way interpolation as the planes, but taken at screen coordinates without the
      // offset of 30.
      for (int r = 0; r < ny; ++r) ulCol[r] = g.Ul[r * nx + c], vlCol[r] = g.Vl[r * nx + c];
      uc[c] = OracleBlendedQuadratic(g.rowNode.data(), ulCol, ny, y);
      vc[c] = OracleBlendedQuadratic(g.rowNode.data(), vlCol, ny, y);
    }
    for (int r = 0; r < ny; ++r) {
      for (int c = 0; c < nx; ++c) ulRow[c] = g.Ul[r * nx + c], vlRow[c] = g.Vl[r * nx + c];
      ur[r] = OracleBlendedQuadratic(g.columnNode.data(), ulRow, nx, x);
      vr[r] = OracleBlendedQuadratic(g.columnNode.data(), vlRow, nx, x);
    }
    double u = TwoWay(g, uc, ur, x, y);
    const double v = TwoWay(g, vc, vr, x, y);
    // Negative u is clamped to 0, and v is split into bands two units wide, with negative v going
    // to band 0; e.g. v = 101.7 falls in band 50.
    if (u < 0) u = 0;
    const int b = v >= 0 ? static_cast<int>(v / 2) : 0;
    if (b >= 320) return;  // beyond the outline's bands
    if (u > t.upper[b]) t.upper[b] = static_cast<int32_t>(u);
    if (u < t.lower[b]) t.lower[b] = static_cast<int32_t>(u);
  };
  for (int x = left; x <= right; ++x) point(x, top);
  for (int x = left; x <= right; ++x) point(x, bottom);
  for (int y = top; y <= bottom; ++y) point(left, y);
  for (int y = top; y <= bottom; ++y) point(right, y);
  // Bands that no border point reached keep an upper limit of 0 and a lower limit of
  // OutlineDefault.
  for (int b = 0; b < 320; ++b) {
    if (t.upper[b] > inv.OutlineDefault) t.upper[b] = inv.OutlineDefault;
    if (t.lower[b] < 0) t.lower[b] = 1;
  }
}

}  // namespace wb::engine::oracle
