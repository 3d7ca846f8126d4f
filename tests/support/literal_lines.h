#pragma once
// Expected texts written out in the tests themselves, never taken from the
// programs' own constants, so that a mistyped tag in a program shows: exact
// lines, and patterns for the few lines whose numbers come from a simulated
// camera (the pattern still spells out the tag and the number format).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace wb::testing {

// One expected line: the exact text, or an ECMAScript pattern the whole line
// must match.
struct Line {
  Line(const char* exact) : text(exact) {}             // NOLINT: rows list plain literals
  Line(std::string exact) : text(std::move(exact)) {}  // NOLINT
  static Line Pattern(std::string pattern) {
    Line line(std::move(pattern));
    line.pattern = true;
    return line;
  }
  bool Matches(const std::string& actual) const {
    return pattern ? std::regex_match(actual, std::regex(text)) : actual == text;
  }

  std::string text;
  bool pattern = false;
};

// Every expected line appears in `actual`, in this order (others may lie
// between); otherwise names the first one missing and shows the lines around.
inline ::testing::AssertionResult LinesInOrder(const std::vector<std::string>& actual,
                                               const std::vector<Line>& expected) {
  size_t next = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    while (next < actual.size() && !expected[i].Matches(actual[next])) ++next;
    if (next == actual.size()) {
      auto failure = ::testing::AssertionFailure();
      failure << "expected line " << i << " of " << expected.size() << " not found in order:\n  \"" << expected[i].text
              << "\"\nlogged:\n";
      for (const std::string& line : actual) failure << "  \"" << line << "\"\n";
      return failure;
    }
    ++next;
  }
  return ::testing::AssertionSuccess();
}

// Bytes as the drivers log them: two hex digits, space-padded, each followed
// by a space.
inline std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%2x ", byte);
    text += digits;
  }
  return text;
}

// `count` copies of `text`.
inline std::string Repeat(const std::string& text, size_t count) {
  std::string repeated;
  for (size_t i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// A 256-byte calibration block as the board keeps it, written out here: rows,
// margin, ratio byte, the Ul and Vl words (camera units times 65), filler 'o'
// and the checksum (sum of bytes 0..254 plus 99).
inline std::array<uint8_t, 256> CalibrationBlock(uint8_t rows, uint8_t sideSpace, uint8_t ratioByte,
                                                 const std::vector<uint16_t>& ulWords,
                                                 const std::vector<uint16_t>& vlWords) {
  std::array<uint8_t, 256> block;
  block.fill(0x6F);
  block[0] = rows;
  block[1] = sideSpace;
  block[2] = ratioByte;
  size_t at = 3;
  for (const auto* words : {&ulWords, &vlWords}) {
    for (const uint16_t word : *words) {
      block[at++] = static_cast<uint8_t>(word & 0xFF);
      block[at++] = static_cast<uint8_t>(word >> 8);
    }
  }
  block[255] = static_cast<uint8_t>(std::accumulate(block.begin(), block.begin() + 255, 99u) & 0xFF);
  return block;
}

}  // namespace wb::testing
