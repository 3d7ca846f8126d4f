#pragma once
// What a board reads back from an outline frame, worked out here from the
// tables as they were before the upload: word j (j < 319) carries the
// lower and upper entries of band j, each divided by SBD_R (below 1 counts
// as 1) and clamped to 0..255, on top of (373 + j)^3; bands 311 and 312
// carry the check entries made from the low bytes of bands 0..310; the last
// word is the sum of the others. Every word is decoded and compared, so a
// wrong band, a swapped half or a shifted word shows, not only a wrong sum.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/support/invariant.h"
#include "link/outline_frame.h"

namespace wb::fuzz {

struct ExpectedOutline {
  std::array<int32_t, link::kOutlineBandCount> lower{};  // divided, check entries in place, not yet clamped
  std::array<int32_t, link::kOutlineBandCount> upper{};
};

inline ExpectedOutline ExpectOutline(const link::OutlineTables& before, int32_t sbdR) {
  constexpr size_t kSummedBands = 311;
  const int32_t divisor = std::max(sbdR, 1);
  ExpectedOutline expected;
  uint32_t lowerSum = 0;
  uint32_t upperSum = 0;
  for (size_t band = 0; band < link::kOutlineBandCount; ++band) {
    expected.lower[band] = before.lower[band] / divisor;
    expected.upper[band] = before.upper[band] / divisor;
    if (band < kSummedBands) {
      lowerSum += static_cast<uint32_t>(expected.lower[band]) & 0xFF;
      upperSum += static_cast<uint32_t>(expected.upper[band]) & 0xFF;
    }
  }
  lowerSum %= 256;
  upperSum %= 256;
  expected.lower[311] = static_cast<int32_t>((lowerSum + 10) % 256);
  expected.upper[311] = static_cast<int32_t>((upperSum + 11) % 256);
  expected.lower[312] = static_cast<int32_t>((2 * lowerSum + 115) % 256);
  expected.upper[312] = static_cast<int32_t>((2 * upperSum + 30) % 256);
  return expected;
}

// The frame as the board receives it, against the tables before the upload.
inline void CheckOutlineFrame(const link::OutlineTables& before, int32_t sbdR,
                              std::span<const uint8_t, link::kOutlineFrameBytes> frame) {
  const ExpectedOutline expected = ExpectOutline(before, sbdR);
  uint32_t sum = 0;
  for (size_t j = 0; j < link::kOutlineWords; ++j) {
    const uint32_t word = (frame[2 * j] << 8) | frame[2 * j + 1];
    const uint64_t k = 373 + j;
    const uint32_t payload = (word - static_cast<uint32_t>(k * k * k)) & 0xFFFF;
    if (static_cast<int32_t>(payload >> 8) != std::clamp(expected.lower[j], 0, 255)) InvariantBroken();
    if (static_cast<int32_t>(payload & 0xFF) != std::clamp(expected.upper[j], 0, 255)) InvariantBroken();
    sum += word;
  }
  if (((frame[link::kOutlineFrameBytes - 2] << 8) | frame[link::kOutlineFrameBytes - 1]) != (sum & 0xFFFF))
    InvariantBroken();
}

// The tables after PrepareOutlineFrame: every sent entry as the frame
// carries it, the last band (never sent) divided only.
inline void CheckPreparedTables(const link::OutlineTables& before, int32_t sbdR, const link::OutlineTables& after) {
  const ExpectedOutline expected = ExpectOutline(before, sbdR);
  for (size_t band = 0; band < link::kOutlineBandCount; ++band) {
    const bool sent = band < link::kOutlineWords;
    const int32_t lower = sent ? std::clamp(expected.lower[band], 0, 255) : expected.lower[band];
    const int32_t upper = sent ? std::clamp(expected.upper[band], 0, 255) : expected.upper[band];
    if (after.lower[band] != lower || after.upper[band] != upper) InvariantBroken();
  }
}

}  // namespace wb::fuzz
