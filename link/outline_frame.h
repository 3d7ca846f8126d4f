#pragma once
// The screen outline as the board is told about it: the two 320-entry band
// tables scaled into bytes, two check entries, and the 640-byte frame.
#include <array>
#include <cstdint>

#include "link/board_formats.h"

namespace wb::link {

constexpr size_t kOutlineBandCount = 320;

struct OutlineTables {
  std::array<int32_t, kOutlineBandCount> upper{};
  std::array<int32_t, kOutlineBandCount> lower{};
};

// The outline a light test uploads when none was computed: the full range.
// ZelvoHID fills the lower table with 10, ZelvoCom with 0.
OutlineTables DefaultOutline(int32_t outlineDefault, int32_t lowerValue);

// Divides both tables by `sbdR` (integer division; a divisor below 1 counts
// as 1), writes the check entries 311 and 312, clamps every sent entry to
// 0..255 in the tables themselves and encodes the 319 words and their sum.
std::array<uint8_t, kOutlineFrameBytes> PrepareOutlineFrame(OutlineTables& tables, int32_t sbdR);

}  // namespace wb::link
