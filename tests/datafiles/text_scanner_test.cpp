/*
 * Checks that TextScanner converts decimal, hex and real numbers and reads whitespace-separated
 * tokens from any ByteSource. Each scan case runs twice, once with the whole input per read and
 * once with one byte per read. A failed conversion must leave the output untouched and the token
 * unconsumed for the following ReadToken. Other tests cover the cap on kept token length, binary
 * bytes inside tokens, refilling only as far as a read needs, and LeadingDecimal's atoi-like
 * conversion.
 */
#include "datafiles/text_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/sim/sim_files.h"

namespace wb::datafiles {
namespace {

using platform::sim::MemorySource;
using platform::sim::PatternSource;

// Hands out at most `chunk` bytes per read, so every lookahead crosses refills.
class ChunkedSource final : public platform::ByteSource {
 public:
  ChunkedSource(std::string text, size_t chunk)
      : inner_(std::make_shared<const std::string>(std::move(text))), chunk_(chunk) {}
  // Capping the capacity at chunk_ means that with a chunk of 1 every byte, including each
  // character of lookahead, comes from a separate Read.
  size_t Read(char* buffer, size_t capacity) override { return inner_.Read(buffer, std::min(capacity, chunk_)); }

 private:
  MemorySource inner_;
  size_t chunk_;
};

enum class Conversion { kDecimal, kHex, kReal };

struct ScanCase {
  const char* name;
  std::string input;
  Conversion conversion;
  bool converts;
  double expected;   // compared as int32 or float
  const char* rest;  // the next token after the conversion ("" at the end)
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Several cases pin down how much is pushed back: "0xg" converts the 0 and leaves "xg", "2e+x"
// converts 2 and leaves "e+x", and a lone sign converts nothing. Hex takes no sign and saturates
// to 0xFFFFFFFF, which is −1 as int32, while decimal saturates to INT32_MAX or INT32_MIN.
const ScanCase kScanCases[] = {
    {"decimal", "  42 next", Conversion::kDecimal, true, 42, "next"},
    {"decimal negative", "\r\n\t-17", Conversion::kDecimal, true, -17, ""},
    {"decimal plus", "+5", Conversion::kDecimal, true, 5, ""},
    {"decimal stops at letters", "12abc", Conversion::kDecimal, true, 12, "abc"},
    {"decimal word", "abc 5", Conversion::kDecimal, false, 0, "abc"},
    {"decimal lone sign", "-x 5", Conversion::kDecimal, false, 0, "-x"},
    {"decimal saturates high", "99999999999 n", Conversion::kDecimal, true, INT32_MAX, "n"},
    {"decimal saturates low", "-99999999999", Conversion::kDecimal, true, INT32_MIN, ""},
    {"decimal int32 min", "-2147483648", Conversion::kDecimal, true, INT32_MIN, ""},
    {"decimal binary byte",
     "\xff"
     "12",
     Conversion::kDecimal, false, 0,
     "\xff"
     "12"},
    {"decimal empty", "  \n ", Conversion::kDecimal, false, 0, ""},
    {"hex", "4b8", Conversion::kHex, true, 0x4b8, ""},
    {"hex prefix", "0X1f z", Conversion::kHex, true, 0x1f, "z"},
    {"hex prefix without digits", "0xg", Conversion::kHex, true, 0, "xg"},
    {"hex full pattern", "ffffffff", Conversion::kHex, true, -1, ""},
    {"hex saturates", "123456789", Conversion::kHex, true, -1, ""},
    {"hex no sign", "-1", Conversion::kHex, false, 0, "-1"},
    {"hex word", "go", Conversion::kHex, false, 0, "go"},
    {"real", "1.5", Conversion::kReal, true, 1.5, ""},
    {"real point first", "-.25e1", Conversion::kReal, true, -2.5, ""},
    {"real trailing point", "3. x", Conversion::kReal, true, 3, "x"},
    {"real exponent", "1e5x", Conversion::kReal, true, 1e5, "x"},
    {"real incomplete exponent", "2e+x", Conversion::kReal, true, 2, "e+x"},
    {"real lone point", ".x", Conversion::kReal, false, 0, ".x"},
    {"real word", "inf", Conversion::kReal, false, 0, "inf"},
    {"real overflow", "1e99", Conversion::kReal, true, kInf, ""},
    {"real overflow by digits", std::string(60, '9') + "e-10", Conversion::kReal, true, kInf, ""},
    {"real underflow", "-1e-99", Conversion::kReal, true, 0, ""},
    {"real many digits", "1" + std::string(300, '0') + "e-300", Conversion::kReal, true, 1, ""},
    {"real many leading zeros", "0." + std::string(300, '0') + "25e301", Conversion::kReal, true, 2.5, ""},
    // Written exponents beyond any float's, which the digits bring back.
    {"real exponent past the limit, long mantissa", "1" + std::string(100000, '0') + "e-100001", Conversion::kReal,
     true, 0.1, ""},
    {"real exponent past the limit, leading zeros", "0." + std::string(100000, '0') + "25e100002", Conversion::kReal,
     true, 25, ""},
    // Just above the halfway point between 1 and the next float: the digits
    // beyond those kept must still round it up.
    {"real rounding sees dropped digits", "1.000000059604644775390625" + std::string(200, '0') + "1", Conversion::kReal,
     true, 1.00000011920928955078125, ""},
    {"lookahead across a refill", std::string(511, ' ') + "-5", Conversion::kDecimal, true, -5, ""},
};

// The parameter is the chunk size handed to ChunkedSource.
class ScanTest : public testing::TestWithParam<size_t> {};

TEST_P(ScanTest, ConvertsOrLeavesTheTokenForTheNextRead) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(c.name);
    ChunkedSource source(c.input, GetParam());
    TextScanner scanner(source);
    // Both outputs start at 777 so a failed conversion can be shown to have written to neither.
    constexpr int32_t kUntouched = 777;
    int32_t integer = kUntouched;
    float real = kUntouched;
    bool converted = false;
    switch (c.conversion) {
      case Conversion::kDecimal: converted = scanner.ReadDecimal(integer); break;
      case Conversion::kHex: converted = scanner.ReadHex(integer); break;
      case Conversion::kReal: converted = scanner.ReadReal(real); break;
    }
    ASSERT_EQ(converted, c.converts);
    if (!c.converts) {
      EXPECT_EQ(integer, kUntouched);
      EXPECT_EQ(real, kUntouched);
    } else if (c.conversion == Conversion::kReal) {
      // ReadReal fills a float, so the double expectation is narrowed before comparing; infinity
      // narrows to float infinity.
      EXPECT_EQ(real, static_cast<float>(c.expected));
    } else {
      EXPECT_EQ(integer, static_cast<int32_t>(c.expected));
    }
    std::string rest;
    // At the end of input ReadToken fails and leaves rest empty, which matches the ""
    // expectations.
    scanner.ReadToken(rest);
    EXPECT_EQ(rest, c.rest);
  }
}

// 4096 gives whole-input reads, 1 gives bytewise reads.
INSTANTIATE_TEST_SUITE_P(WholeAndBytewise, ScanTest, testing::Values(size_t{4096}, size_t{1}));

// The 1000-character token arrives 7 bytes at a time and is consumed to its end, so "next" follows
// it, but only its first kMaxTokenLength characters are kept.
TEST(TextScannerTokens, LongTokensAreConsumedWholeAndKeptCut) {
  const std::string ordinary(99, 'l');
  const std::string overLong(1000, 'o');
  ChunkedSource source(ordinary + " " + overLong + "\nnext", 7);
  TextScanner scanner(source);
  std::string token;
  ASSERT_TRUE(scanner.ReadToken(token));
  EXPECT_EQ(token, ordinary);
  ASSERT_TRUE(scanner.ReadToken(token));
  EXPECT_EQ(token, overLong.substr(0, TextScanner::kMaxTokenLength));
  ASSERT_TRUE(scanner.ReadToken(token));
  EXPECT_EQ(token, "next");
  EXPECT_FALSE(scanner.ReadToken(token));
  EXPECT_EQ(token, "next") << "a failed read leaves the token as it was";
}

TEST(TextScannerTokens, BinaryBytesAreOrdinaryCharacters) {
  // NUL and high bytes are not separators, so only the space ends this token.
  const std::string junk("\0\xff\x80\x01", 4);
  MemorySource source(std::make_shared<const std::string>(junk + " 7"));
  TextScanner scanner(source);
  std::string token;
  ASSERT_TRUE(scanner.ReadToken(token));
  EXPECT_EQ(token, junk);
  int32_t value = 0;
  ASSERT_TRUE(scanner.ReadDecimal(value));
  EXPECT_EQ(value, 7);
}

// The source can yield 4 GiB; converting the first number must pull fewer than 4096 bytes, so the
// scanner refills only when it needs more input.
TEST(TextScannerTokens, ReadsOnlyAsFarAsNeeded) {
  constexpr uint64_t kHuge = uint64_t{4} << 30;
  PatternSource pattern("5 ", "x", kHuge);
  struct Counting final : platform::ByteSource {
    explicit Counting(platform::ByteSource& inner) : inner(inner) {}
    // Sums the byte counts its inner source returns, passing them through unchanged.
    size_t Read(char* buffer, size_t capacity) override {
      const size_t count = inner.Read(buffer, capacity);
      total += count;
      return count;
    }
    platform::ByteSource& inner;
    uint64_t total = 0;
  } counting(pattern);
  TextScanner scanner(counting);
  int32_t value = 0;
  ASSERT_TRUE(scanner.ReadDecimal(value));
  EXPECT_EQ(value, 5);
  EXPECT_LT(counting.total, 4096u);
}

// Leading digits are converted, no digits or empty input gives 0, and overflow saturates to
// INT32_MAX.
TEST(LeadingDecimal, ConvertsLikeAtoi) {
  EXPECT_EQ(LeadingDecimal("6"), 6);
  EXPECT_EQ(LeadingDecimal("-7x"), -7);
  EXPECT_EQ(LeadingDecimal("abc"), 0);
  EXPECT_EQ(LeadingDecimal(""), 0);
  EXPECT_EQ(LeadingDecimal("99999999999"), INT32_MAX);
}

}  // namespace
}  // namespace wb::datafiles
