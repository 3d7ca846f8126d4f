#pragma once
// A plain, line-by-line transcription of the table build, kept as the
// reference the product's fast build must match bit for bit. Planes are
// indexed [i][j] (x major) exactly as the algorithm states them.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/position_tables.h"
#include "engine/reference_grid.h"

namespace wb::engine::oracle {

struct OracleTables {
  static constexpr int kWidth = 1084;  // i = x + 30
  static constexpr int kHeight = 828;  // j = y + 30
  static constexpr int kCapacity = 800;

  std::vector<double> uPlane = std::vector<double>(kWidth * kHeight);  // [i][j]
  std::vector<double> vPlane = std::vector<double>(kWidth * kHeight);
  std::vector<double> xTable = std::vector<double>(kCapacity * kCapacity);  // [k][m]
  std::vector<double> yTable = std::vector<double>(kCapacity * kCapacity);
  std::array<int32_t, 320> upper{};
  std::array<int32_t, 320> lower{};

  double U(int i, int j) const { return uPlane[i * kHeight + j]; }
  double V(int i, int j) const { return vPlane[i * kHeight + j]; }
  double X(int k, int m) const { return xTable[k * kCapacity + m]; }
  double Y(int k, int m) const { return yTable[k * kCapacity + m]; }
};

double OracleBlendedQuadratic(const double* nodes, const double* values, int n, double x);

void OracleBuildTables(const ReferenceGrid& grid, const InverseGrid& inverse, OracleTables& tables);
void OracleBuildScreenOutline(const ReferenceGrid& grid, const InverseGrid& inverse, OracleTables& tables);

}  // namespace wb::engine::oracle
