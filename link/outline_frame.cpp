/*
 * Builds the outline tables and turns them into the frame sent after 'g'. PrepareOutlineFrame
 * rewrites the caller's tables in place. It divides every entry by sbdR, fills the two check
 * entries from the others, clamps each entry to a byte and encodes the result.
 */
#include "link/outline_frame.h"

#include <algorithm>

namespace wb::link {
namespace {

// The board checks the frame against these two entries.
constexpr size_t kCheckEntryA = 311;
constexpr size_t kCheckEntryB = 312;

uint8_t LowByteSum(const std::array<int32_t, kOutlineBandCount>& table) {
  uint32_t sum = 0;
  // Only the low 8 bits of entries 0..310 count, so a negative entry adds its two's-complement low
  // byte.
  for (size_t j = 0; j < kCheckEntryA; ++j) sum += static_cast<uint32_t>(table[j]) & 0xFFu;
  return static_cast<uint8_t>(sum);
}

}  // namespace

OutlineTables DefaultOutline(int32_t outlineDefault, int32_t lowerValue) {
  OutlineTables tables;
  tables.upper.fill(outlineDefault);
  tables.lower.fill(lowerValue);
  return tables;
}

std::array<uint8_t, kOutlineFrameBytes> PrepareOutlineFrame(OutlineTables& tables, int32_t sbdR) {
  // Guards against a zero or negative sbdR. Integer division truncates toward zero.
  const int32_t divisor = std::max(sbdR, 1);
  for (size_t b = 0; b < kOutlineBandCount; ++b) {
    tables.lower[b] /= divisor;
    tables.upper[b] /= divisor;
  }
  const uint32_t sumLower = LowByteSum(tables.lower);
  const uint32_t sumUpper = LowByteSum(tables.upper);
  // The check values are taken before clamping. Example: 311 upper entries of 750 with an sbdR of
  // 3 become 250 each. Their low-byte sum is 77750 mod 256 = 182, so entry 311 gets 193 and entry
  // 312 gets 138.
  tables.lower[kCheckEntryA] = static_cast<int32_t>((sumLower + 10) % 256);
  tables.upper[kCheckEntryA] = static_cast<int32_t>((sumUpper + 11) % 256);
  tables.lower[kCheckEntryB] = static_cast<int32_t>((2 * sumLower + 115) % 256);
  tables.upper[kCheckEntryB] = static_cast<int32_t>((2 * sumUpper + 30) % 256);

  std::array<uint8_t, kOutlineWords> lower{};
  std::array<uint8_t, kOutlineWords> upper{};
  for (size_t j = 0; j < kOutlineWords; ++j) {
    tables.lower[j] = std::clamp(tables.lower[j], 0, 255);
    tables.upper[j] = std::clamp(tables.upper[j], 0, 255);
    lower[j] = static_cast<uint8_t>(tables.lower[j]);
    upper[j] = static_cast<uint8_t>(tables.upper[j]);
  }
  return EncodeOutlineFrame(lower, upper);
}

}  // namespace wb::link
