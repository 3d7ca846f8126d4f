/*
 * Tests for the reference grid. They parse a calibration block's header and words into a
 * ReferenceGrid and the shared block, build a block back from a grid, and lay targets out on a
 * screen, replacing counts, margins or screen sizes that would break the layout. Each test drives
 * the engine calls against the fixture's shared block, grid and recording diagnostics. It then
 * checks the grid's fields, the shared block's stored values and the logged lines.
 */
#include "engine/reference_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/recording_ports.h"

namespace wb::engine {
namespace {

using testing::FixedScreen;
using testing::RecordingDiagnostics;

class GridFixture : public ::testing::Test {
 protected:
  // The shared block starts with a zero grid, so any counts a test sees were written by the parse
  // or by SetGrid.
  GridFixture() : block_(memory_.Memory()) { block_.SetGrid(0, 0, 0); }

  // Header bytes are rows, sideSpace and ratio. Every other byte is the 0x6F filler, which tests
  // overwrite with value words where they need them.
  std::array<uint8_t, kCalibrationBlockSize> Block(uint8_t rows, uint8_t sideSpace, uint8_t ratio) {
    std::array<uint8_t, kCalibrationBlockSize> block;
    block.fill(0x6F);
    block[0] = rows, block[1] = sideSpace, block[2] = ratio;
    return block;
  }

  // memory_ must be declared before block_: members initialize in declaration order, and block_ is
  // built from memory_.Memory().
  shared::PrivateBlock memory_;
  shared::SharedBlock block_;
  ReferenceGrid grid_;
  RecordingDiagnostics diagnostics_;
};

// The ratio byte is dispT x 10, and columns = trunc(rows x dispT + 0.5). For 7 rows at ratio 11
// that gives trunc(8.2) = 8 columns, which is rejected. Every rejected header leaves the shared
// block at 4 x 3 with sideSpace 5 and logs "refN error!".
TEST_F(GridFixture, BlockHeaderDecidesTheGrid) {
  const struct {
    uint8_t rows, sideSpace, ratio;
    int valid;
    int32_t refNx, refNy, storedSideSpace;
  } cases[] = {
      {3, 5, 16, 1, 5, 3, 5},  // dispT 1.6: trunc(3 x 1.6 + 0.5) = 5 columns
      {7, 5, 10, 1, 7, 7, 5},  // 49 targets, the most a block holds
      {7, 5, 11, 0, 4, 3, 5},  // 8 columns: invalid, back to 4 x 3
      {2, 4, 20, 0, 4, 3, 5},  // 2 rows
      {3, 9, 30, 0, 4, 3, 5},  // 27 targets but 9 columns
      {5, 0, 10, 1, 5, 5, 0},  // sideSpace 0 parses; the layout replaces it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.rows) << "," << int(c.sideSpace) << "," << int(c.ratio));
    // Clearing the lines makes Logged see only this case's output.
    diagnostics_.lines.clear();
    EXPECT_EQ(ParseCalibrationBlock(Block(c.rows, c.sideSpace, c.ratio), 'B', grid_, block_, diagnostics_), c.valid);
    EXPECT_EQ(block_.RefNx(), c.refNx);
    EXPECT_EQ(block_.RefNy(), c.refNy);
    EXPECT_EQ(block_.SideSpace(), c.storedSideSpace);
    EXPECT_EQ(diagnostics_.Logged("refN error!\n"), c.valid == 0);
  }
}

TEST_F(GridFixture, ParseLogsTheHeaderAndValues) {
  auto block = Block(3, 5, 10);
  // The word is stored low byte first, and the value is camera units x 65, so 39019 / 65 = 600.29.
  block[3] = 39019 & 0xFF, block[4] = 39019 >> 8;  // Ul[0]
  ASSERT_EQ(ParseCalibrationBlock(block, 'B', grid_, block_, diagnostics_), 1);
  EXPECT_EQ(diagnostics_.lines.at(0), " channel B   RefNxB=3, RefNyB=3, sideSpace=5, dispT=1.000000");
  EXPECT_EQ(diagnostics_.lines.at(1).rfind("B Ul:600.29 ", 0), 0u) << diagnostics_.lines.at(1);
  EXPECT_NEAR(grid_.Ul[0], 600.29, 0.005);
}

// A rejected block returns 0 and leaves the grid's measured values untouched.
TEST_F(GridFixture, InvalidBlockLeavesMeasuredValues) {
  grid_.Ul[0] = 123.0;
  EXPECT_EQ(ParseCalibrationBlock(Block(0, 0, 0), 'B', grid_, block_, diagnostics_), 0);
  EXPECT_EQ(grid_.Ul[0], 123.0);
}

// The ratio byte is 5 x 10 / 3 = 16 by integer division, and 600.3 x 65 = 39019.5 truncates to
// 39019. Fifteen u words and fifteen v words fill bytes 3 to 62, so byte 63 is still filler. The
// 1/65 tolerance covers that truncation.
TEST_F(GridFixture, BuildThenParseRoundTrips) {
  block_.SetGrid(5, 3, 5);
  FixedScreen screen(1024, 768);
  LayoutTargets(grid_, block_, screen, diagnostics_, 0, 0);
  for (int k = 0; k < 15; ++k) grid_.Ul[k] = 100.5 + 50.25 * k, grid_.Vl[k] = 80.75 + 30.5 * k;
  grid_.Ul[0] = 600.3;
  std::array<uint8_t, kCalibrationBlockSize> block;
  BuildCalibrationBlock(grid_, block);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[1], 5);
  EXPECT_EQ(block[2], 16);                     // 5 x 10 / 3
  EXPECT_EQ(block[3] | block[4] << 8, 39019);  // trunc(600.3 x 65)
  EXPECT_EQ(block[3 + 4 * 15], 0x6F);          // filler after the words
  ReferenceGrid parsed;
  ASSERT_EQ(ParseCalibrationBlock(block, 'B', parsed, block_, diagnostics_), 1);
  for (int k = 0; k < 15; ++k) {
    EXPECT_NEAR(parsed.Ul[k], grid_.Ul[k], 1.0 / 65);
    EXPECT_NEAR(parsed.Vl[k], grid_.Vl[k], 1.0 / 65);
  }
}

// With spX 20 and spY 10, the accepted window is strictly beyond -20 horizontally. So -19.9 is
// inside and -20 is not, and y 777 lies within 768 + 10.
TEST_F(GridFixture, LayoutPlacesTargetsAndNodes) {
  block_.SetGrid(5, 3, 5);
  FixedScreen screen(1024, 768);
  LayoutTargets(grid_, block_, screen, diagnostics_, 20, 10);
  EXPECT_EQ(diagnostics_.lines, (std::vector<std::string>{"scrX=1024 scrY=768, sideSpace=5\n"}));
  EXPECT_EQ((std::vector<int32_t>(grid_.columnX.begin(), grid_.columnX.begin() + 5)),
            (std::vector<int32_t>{40, 276, 512, 748, 984}));
  const double nodes[] = {40.96, 276.48, 512, 747.52, 983.04};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(grid_.columnNode[i], nodes[i]);
  EXPECT_EQ(grid_.rowY[0], 51);  // (768 / 3) / 5
  EXPECT_DOUBLE_EQ(grid_.scaleX, 1.0);
  // pointerY is pointer units per pixel, spreading the 0 to 65535 pointer range over the 768 rows.
  EXPECT_DOUBLE_EQ(grid_.pointerY, 65535.0 / 768);
  EXPECT_TRUE(grid_.InsideAcceptedWindow(-19.9, 777));
  EXPECT_FALSE(grid_.InsideAcceptedWindow(-20, 300));
}

// Replacements go into grid_ only. Whatever was substituted, the first column and row must sit on
// positive pixels and the nodes must strictly increase.
TEST_F(GridFixture, LayoutReplacesCountsAndSideSpaceThatWouldBreakIt) {
  const struct {
    int32_t refNx, refNy, sideSpace;
    int32_t usedNx, usedNy, usedSideSpace;
    const char* log;
  } cases[] = {
      {5, 7, 5, 5, 5, 5, nullptr},  // never more rows than columns
      {9, 9, 5, 7, 7, 5, nullptr},  // at most 7
      {5, 3, 0, 5, 3, 5, "sideSpace=0 out of range, using 5\n"},
      {5, 3, -4, 5, 3, 5, "sideSpace=-4 out of range, using 5\n"},
      {2, 3, 5, 4, 3, 5, "RefNx=2 out of range, using 4\n"},
      {-3, 3, 5, 4, 3, 5, "RefNx=-3 out of range, using 4\n"},
      {5, 1, 5, 5, 3, 5, "RefNy=1 out of range, using 3\n"},
      {5, 3, 255, 5, 3, 255, nullptr},  // the most the calibration block's byte holds
      // Stored modulo 256, it would come back from the board as another margin.
      {5, 3, 256, 5, 3, 5, "sideSpace=256 out of range, using 5\n"},
      // config.txt "3 1073741824 1.34 1": 4 x sideSpace wraps to 0, the nodes become NaN.
      {4, 3, 1073741824, 4, 3, 5, "sideSpace=1073741824 out of range, using 5\n"},
      {5, 3, 2147483647, 5, 3, 5, "sideSpace=2147483647 out of range, using 5\n"},
      // 1024 / 7 rows = 146 pixels: a wider margin divisor leaves the top row
      // on pixel row 0, where the calibration screen takes a target for a code.
      {7, 7, 146, 7, 7, 146, nullptr},
      {7, 7, 147, 7, 7, 5, "sideSpace=147 out of range, using 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.refNx << "x" << c.refNy << " sideSpace " << c.sideSpace);
    diagnostics_.lines.clear();
    // A fresh 1280 x 1024 screen is used for every case, so 1024 / 7 rows gives the 146 limit on
    // sideSpace.
    block_.SetGrid(c.refNx, c.refNy, c.sideSpace);
    FixedScreen screen(1280, 1024);
    LayoutTargets(grid_, block_, screen, diagnostics_, 0, 0);
    EXPECT_EQ(grid_.RefNx, c.usedNx);
    EXPECT_EQ(grid_.RefNy, c.usedNy);
    EXPECT_EQ(grid_.sideSpace, c.usedSideSpace);
    EXPECT_EQ(block_.RefNx(), c.refNx);  // the shared block keeps its values
    if (c.log) {
      EXPECT_TRUE(diagnostics_.Logged(c.log));
    }
    EXPECT_GT(grid_.columnX[0], 0);
    EXPECT_GT(grid_.rowY[0], 0);
    for (int i = 1; i < grid_.RefNx; ++i) EXPECT_GT(grid_.columnNode[i], grid_.columnNode[i - 1]);
    for (int i = 1; i < grid_.RefNy; ++i) EXPECT_GT(grid_.rowNode[i], grid_.rowNode[i - 1]);
  }
}

// 65535 is accepted on both axes. A width or height of 65536 or more falls back to 1024 x 768 and
// logs the replacement.
TEST_F(GridFixture, LayoutReplacesAScreenTooLargeForTheOutline) {
  const struct {
    int32_t width, height;
    int32_t usedX, usedY;
    bool replaced;
  } cases[] = {
      {65535, 65535, 65535, 65535, false},  // as wide as the pointer range reaches
      {65536, 768, 1024, 768, true},
      {1024, 65536, 1024, 768, true},
      {2147483647, 2147483647, 1024, 768, true},  // scrX + scrX / 100 overflows
  };
  // The grid stays fixed because only the screen varies between cases.
  block_.SetGrid(4, 3, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    diagnostics_.lines.clear();
    FixedScreen screen(c.width, c.height);
    LayoutTargets(grid_, block_, screen, diagnostics_, 0, 0);
    EXPECT_EQ(grid_.scrX, c.usedX);
    EXPECT_EQ(grid_.scrY, c.usedY);
    const std::string replacement =
        "screen " + std::to_string(c.width) + "x" + std::to_string(c.height) + " unusable, using 1024x768\n";
    EXPECT_EQ(diagnostics_.Logged(replacement), c.replaced);
  }
}

}  // namespace
}  // namespace wb::engine
