#include "engine/position_tables.h"

#include <gtest/gtest.h>

#include "engine/inverse_search.h"

#include <bit>
#include <cmath>
#include <memory>

#include "tests/support/camera_fixture.h"
#include "tests/support/recording_ports.h"
#include "tests/support/tables_oracle.h"

namespace wb::engine {
namespace {

using testing::FoldedRows;
using testing::MeasuredGrid;
using testing::RecordingDiagnostics;
using testing::SyntheticCamera;

// The planes and aids a build makes and gives back, built the same way for
// inspection.
std::unique_ptr<InverseSearch> BuiltSearch(const ReferenceGrid& grid, BuildOptions options = {}) {
  auto search = std::make_unique<InverseSearch>();
  search->BuildRowTables(grid);
  search->BuildColumnTables(grid);
  search->BuildForwardPlanes(options.workers, options.allowAvx2);
  return search;
}

// ---- BlendedQuadratic -------------------------------------------------------

TEST(BlendedQuadratic, ReproducesParabolasAndBlendsBetweenThem) {
  const double nodes[] = {0, 10, 20, 30, 40};
  const double square[] = {0, 100, 400, 900, 1600};  // x^2: every parabola is exact
  const double kink[] = {0, 0, 0, 10, 0};            // neighbouring parabolas differ
  const struct {
    int n;
    const double* values;
    double x;
    double expected;
  } cases[] = {
      {3, square, 25, 625},                    // three nodes: one parabola, extrapolated
      {5, square, -30, 900},                   // left border extrapolates Q(0)
      {5, square, 17, 289},                    // inside: blend of equal parabolas
      {5, kink, 10, 0},                        // exactly at t1: Q(0) alone
      {5, kink, 30, 10},                       // exactly at t(n-2): Q(n-3) alone
      {5, kink, 15, 0.5 * (-1.25) + 0.5 * 0},  // t1 < x < t2: Q(1) (-1.25 at 15) blended with Q(0) (0)
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(BlendedQuadratic(nodes, c.values, c.n, c.x), c.expected) << "n=" << c.n << " x=" << c.x;
}

TEST(BlendedQuadratic, MatchesTheReferenceBitForBit) {
  const double nodes[] = {40.96, 276.48, 512, 747.52, 983.04, 1000, 1010};
  const double values[] = {101.3, 290.7, 515.2, 733.9, 921.4, 930.0, 936.5};
  for (int n = 3; n <= 7; ++n)
    for (double x = -30; x <= 1053; x += 0.75)
      ASSERT_EQ(std::bit_cast<uint64_t>(BlendedQuadratic(nodes, values, n, x)),
                std::bit_cast<uint64_t>(oracle::OracleBlendedQuadratic(nodes, values, n, x)))
          << "n=" << n << " x=" << x;
}

// ---- the fast build against the plain transcription -------------------------

struct TableCase {
  const char* name;
  int32_t refNx, refNy, sideSpace;
  SyntheticCamera camera;
  InverseGrid inverse;
  void (*reshape)(ReferenceGrid&) = nullptr;  // measured values replaced to force ties
};

// Zero camera values interpolate to exactly zero, so these calibrations give
// large regions of cells at exactly the same distance from a node: every
// stage must keep the first of them it meets.
void EveryTargetAtZero(ReferenceGrid& grid) {
  for (int t = 0; t < grid.RefNx * grid.RefNy; ++t) grid.Ul[t] = 0, grid.Vl[t] = 0;
}
// u zero everywhere; v zero but on the last row, so the upper half of the
// planes is flat and v rises below it.
void FlatUpperHalf(ReferenceGrid& grid) {
  EveryTargetAtZero(grid);
  for (int c = 0; c < grid.RefNx; ++c) grid.Vl[(grid.RefNy - 1) * grid.RefNx + c] = 400;
}
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

SyntheticCamera WideAngle() {
  SyntheticCamera camera;
  camera.k1 = -0.18;
  camera.tiltX = -0.0002;
  camera.tiltY = 0.00015;
  camera.rotation = -0.05;
  return camera;
}

SyntheticCamera Pincushion() {
  SyntheticCamera camera;
  camera.k1 = 0.08;
  camera.centreU = 380;
  camera.centreV = 380;
  camera.scaleU = 0.65;
  camera.scaleV = 0.8;
  return camera;
}

// Strongly rotated, with u nearly flat: lines of equal v run diagonally, so
// the fine and medium windows walk sideways from row to row as they close in.
SyntheticCamera Slanted() {
  SyntheticCamera camera;
  camera.rotation = 0.3;
  camera.scaleU = 0.05;
  camera.scaleV = 0.8;
  return camera;
}

const InverseGrid kType02{250, 250, 3, 3, 750};
const InverseGrid kType30{256, 250, 4, 3, 750};
const InverseGrid kType41{342, 600, 3, 1, 1013};
const InverseGrid kTabDef{300, 600, 2, 1, 1013};
const InverseGrid kUnreachable{40, 30, 50000, 50000, 750};  // no coarse cell within 99999

const TableCase kTableCases[] = {
    {"3x3_barrel_type02", 3, 3, 5, SyntheticCamera{}, kType02},
    {"4x3_wide_type30", 4, 3, 5, WideAngle(), kType30},
    {"7x7_pincushion_type41", 7, 7, 4, Pincushion(), kType41},
    {"5x4_barrel_type41", 5, 4, 6, SyntheticCamera{}, kType41},
    {"4x4_wide_tabdef", 4, 4, 3, WideAngle(), kTabDef},
    {"7x7_barrel_type02", 7, 7, 5, SyntheticCamera{}, kType02},
    {"3x3_far_nodes", 3, 3, 5, SyntheticCamera{}, kUnreachable},
    {"3x3_all_tie", 3, 3, 5, SyntheticCamera{}, kType02, EveryTargetAtZero},
    {"4x3_slanted_type41", 4, 3, 5, Slanted(), kType41},
    {"5x5_flat_upper_half", 5, 5, 5, SyntheticCamera{}, kType41, FlatUpperHalf},
    {"4x3_folded_rows_type41", 4, 3, 5, SyntheticCamera{}, kType41, FoldedRows},
};

class TablesMatchReference : public ::testing::TestWithParam<TableCase> {};

void ExpectSameBits(double actual, double expected, const char* what, int a, int b) {
  ASSERT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
      << what << "[" << a << "][" << b << "]: " << actual << " vs " << expected;
}

TEST_P(TablesMatchReference, EveryEntryBitForBit) {
  const TableCase& c = GetParam();
  ReferenceGrid grid = MeasuredGrid(c.refNx, c.refNy, c.sideSpace, c.camera);
  if (c.reshape) c.reshape(grid);
  auto reference = std::make_unique<oracle::OracleTables>();
  oracle::OracleBuildTables(grid, c.inverse, *reference);
  oracle::OracleBuildScreenOutline(grid, c.inverse, *reference);

  for (const BuildOptions options : {BuildOptions{2, true}, BuildOptions{1, false}}) {
    SCOPED_TRACE(::testing::Message() << "workers " << options.workers << (options.allowAvx2 ? " avx2" : " sse2"));
    RecordingDiagnostics diagnostics;
    auto tables = std::make_unique<PositionTables>();
    tables->SetInverseGrid(c.inverse, diagnostics);
    tables->BuildTables(grid, diagnostics, options);
    tables->BuildScreenOutline(grid);
    EXPECT_EQ(diagnostics.lines, (std::vector<std::string>{"11", "12", "13", "14"}));

    const std::unique_ptr<InverseSearch> search = BuiltSearch(grid, options);
    for (int i = 0; i < kPlaneWidth; ++i)
      for (int j = 0; j < kPlaneHeight; ++j) {
        ExpectSameBits(search->ForwardU(i, j), reference->U(i, j), "u-plane", i, j);
        ExpectSameBits(search->ForwardV(i, j), reference->V(i, j), "v-plane", i, j);
      }
    for (int k = 0; k < c.inverse.GridCountA; ++k)
      for (int m = 0; m < c.inverse.GridCountB; ++m) {
        ExpectSameBits(tables->XTable(k, m), reference->X(k, m), "X-table", k, m);
        ExpectSameBits(tables->YTable(k, m), reference->Y(k, m), "Y-table", k, m);
      }
    EXPECT_EQ(tables->UpperOutline(), reference->upper);
    EXPECT_EQ(tables->LowerOutline(), reference->lower);
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, TablesMatchReference, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wb::engine

namespace wb::engine {
namespace {

// Identity calibration: Ul = column node, Vl = row node, so the forward
// planes reproduce x and y; one camera unit per inverse node.
class IdentityTables : public ::testing::Test {
 protected:
  IdentityTables() {
    grid_ = MeasuredGrid(5, 4, 5, SyntheticCamera{});
    for (int r = 0; r < grid_.RefNy; ++r)
      for (int c = 0; c < grid_.RefNx; ++c)
        grid_.Ul[r * grid_.RefNx + c] = grid_.columnNode[c], grid_.Vl[r * grid_.RefNx + c] = grid_.rowNode[r];
    grid_.scaleX = 1280.0 / 1024, grid_.scaleY = 1024.0 / 768;
    tables_->SetInverseGrid({800, 800, 1, 1, 750}, diagnostics_);
    tables_->BuildTables(grid_, diagnostics_);
    search_ = BuiltSearch(grid_);
  }
  ReferenceGrid grid_;
  RecordingDiagnostics diagnostics_;
  std::unique_ptr<PositionTables> tables_ = std::make_unique<PositionTables>();
  std::unique_ptr<InverseSearch> search_;
};

TEST_F(IdentityTables, ForwardPlanesReproduceThePosition) {
  for (int i = 0; i < kPlaneWidth; i += 97)
    for (int j = 0; j < kPlaneHeight; j += 89) {
      EXPECT_NEAR(search_->ForwardU(i, j), i - 30, 1e-9);
      EXPECT_NEAR(search_->ForwardV(i, j), j - 30, 1e-9);
    }
}

TEST_F(IdentityTables, MapToScreenInvertsWithinOneUnit) {
  for (double u = 2; u < 790; u += 37.3)
    for (double v = 2; v < 760; v += 41.7) {
      const auto point = tables_->MapToScreen(grid_, u, v);
      ASSERT_TRUE(point);
      EXPECT_NEAR(point->X, u * grid_.scaleX, grid_.scaleX);
      EXPECT_NEAR(point->Y, v * grid_.scaleY, grid_.scaleY);
    }
}

TEST_F(IdentityTables, SampleOnANodeReturnsTheNodeScaled) {
  const auto point = tables_->MapToScreen(grid_, 300, 200);
  ASSERT_TRUE(point);
  EXPECT_EQ(point->X, tables_->XTable(300, 200) * grid_.scaleX);
  EXPECT_EQ(point->Y, tables_->YTable(300, 200) * grid_.scaleY);
}

TEST_F(IdentityTables, TieGoesToTheCellMetFirst) {
  // Halfway between columns 100 and 101 (and rows 50, 51): four cells at the
  // same distance; the scan meets row 50 first, and column 100 in it.
  const NormalizedCell cell = search_->Find(100.5, 50.5);
  EXPECT_EQ(cell.x, 100);
  EXPECT_EQ(cell.y, 50);
}

TEST_F(IdentityTables, SamplesOutsideTheInverseGridAreDark) {
  const struct {
    double u, v;
    bool light;
  } cases[] = {
      {798.9, 10, true}, {799, 10, false},  // k + 1 must still be a node
      {10, 799, false},  {-1, 10, false},  {10, -1.5, false}, {std::nan(""), 10, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tables_->MapToScreen(grid_, c.u, c.v).has_value(), c.light) << c.u << "," << c.v;
}

TEST(TableMemory, ADriverKeepsOnlyTheInverseTablesSizedToItsGrid) {
  RecordingDiagnostics diagnostics;
  auto tables = std::make_unique<PositionTables>();
  tables->SetInverseGrid({342, 600, 3, 1, 1013}, diagnostics);
  tables->BuildTables(MeasuredGrid(4, 3, 5, SyntheticCamera{}), diagnostics);
  // Two 16-bit cells per node and the outline: 0.82 MB, not the 32.9 MB of
  // planes, aids and 800 x 800 tables the build needs for a moment.
  EXPECT_EQ(tables->BytesHeld(), 342u * 600 * 2 * sizeof(int16_t) + 2 * kOutlineBands * sizeof(int32_t));

  tables->SetInverseGrid({250, 250, 3, 3, 750}, diagnostics);
  EXPECT_EQ(tables->BytesHeld(), 250u * 250 * 2 * sizeof(int16_t) + 2 * kOutlineBands * sizeof(int32_t))
      << "a smaller grid gives its memory back";
}

TEST(InverseGridInput, RejectsCountsAndStepsThatBreakTheTables) {
  RecordingDiagnostics diagnostics;
  auto tables = std::make_unique<PositionTables>();
  tables->SetInverseGrid({900, 0, 0, 3, 1013}, diagnostics);
  EXPECT_EQ(tables->Inverse().GridCountA, 250);
  EXPECT_EQ(tables->Inverse().GridCountB, 250);
  EXPECT_EQ(tables->Inverse().GridStepA, 3);
  EXPECT_EQ(tables->Inverse().GridStepB, 3);
  EXPECT_TRUE(diagnostics.Logged("GridCountA=900 out of range, keeping 250\n"));
  EXPECT_TRUE(diagnostics.Logged("GridStepA=0 out of range, keeping 3\n"));
}

}  // namespace
}  // namespace wb::engine
