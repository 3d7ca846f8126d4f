// The white-space scanner under every data file: tokens, decimals, hex and
// reals in any order, over text delivered in pieces of 1 to 64 bytes. Every
// read is checked against the C library on the same text: the target follows
// the scanner through the text, and each conversion must give what strtoll,
// strtoull or strtof give for the characters at that place, and consume
// exactly what they consume, so a wrong value or a wrong length shows at
// once or in the reads that follow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "datafiles/text_scanner.h"
#include "fuzz/support/memory_files.h"

namespace {

using wb::datafiles::TextScanner;
using wb::fuzz::InvariantBroken;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsSign(char c) { return c == '+' || c == '-'; }

// What a conversion should do at the current place: fail (consuming only
// the white space in front), or give `value` and consume `length` bytes.
template <typename T>
struct Expected {
  bool converts = false;
  T value{};
  size_t length = 0;
};

// The text as the C library sees it, and how far the scanner has come.
class Follower {
 public:
  explicit Follower(std::string_view text) : text_(text) {}

  // The place of the next value: after the white space in front of it.
  const char* NextValue() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    return text_.c_str() + at_;
  }
  void Consume(size_t length) { at_ += length; }
  bool AtEnd() const { return at_ == text_.size(); }

  // The whole run of non-space bytes (NUL included), as a token.
  std::string_view Token() const {
    size_t end = at_;
    while (end < text_.size() && !IsSpace(text_[end])) ++end;
    return std::string_view(text_).substr(at_, end - at_);
  }

 private:
  std::string text_;  // NUL-terminated, for the C library
  size_t at_ = 0;
};

// %d: strtol's grammar in base 10. fscanf leaves a value beyond the target
// type undefined; the scanner saturates at 32 bits, which is strtoll's own
// rule (saturation) carried down to int32.
Expected<int32_t> ExpectedDecimal(const char* text) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) return {};
  const long long clamped =
      std::clamp<long long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  return {true, static_cast<int32_t>(clamped), static_cast<size_t>(end - text)};
}

// %x: strtoul's grammar in base 16 without its sign. The data files write
// hexadecimal values as digits with an optional 0x prefix; a sign in front
// is no part of that, so the scanner does not take it where strtoul would
// turn "-1" into 0xFFFFFFFF. Beyond 32 bits the pattern saturates at
// 0xFFFFFFFF, strtoull's saturation carried down to 32 bits.
Expected<int32_t> ExpectedHex(const char* text) {
  if (IsSign(*text)) return {};
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 16);
  if (end == text) return {};
  const uint32_t pattern = static_cast<uint32_t>(std::min<unsigned long long>(value, 0xFFFFFFFFu));
  return {true, static_cast<int32_t>(pattern), static_cast<size_t>(end - text)};
}

// %f: strtof's decimal grammar, rounded to nearest as strtof rounds. The
// scanner takes the decimal forms only, as the older Windows C runtime's
// fscanf does; strtof (like C99's fscanf) also takes infinity, NaN and
// hexadecimal forms. So "inf" and "nan" do not convert, and "0x1p3" is the
// decimal 0 in front of the x.
Expected<float> ExpectedReal(const char* text) {
  const size_t signLength = IsSign(*text) ? 1 : 0;
  const char first = text[signLength];
  if (first == 'i' || first == 'I' || first == 'n' || first == 'N') return {};
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  if (end == text) return {};
  const std::string_view taken(text, static_cast<size_t>(end - text));
  if (taken.find_first_of("xX") != std::string_view::npos) {
    return {true, text[0] == '-' ? -0.0f : 0.0f, signLength + 1};
  }
  return {true, value, taken.size()};
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(int32_t a, int32_t b) { return a == b; }

// Runs one conversion and checks it against `expected`; the value is left
// alone when nothing converts.
template <typename T, typename Read>
bool CheckConversion(Follower& follower, Expected<T> (*expect)(const char*), Read read, T untouched) {
  const Expected<T> expected = expect(follower.NextValue());
  T value = untouched;
  const bool converted = read(value);
  if (converted != expected.converts) InvariantBroken();
  if (!SameBits(value, converted ? expected.value : untouched)) InvariantBroken();
  follower.Consume(expected.length);
  return converted;
}

// A token, or the end of the text; the token is cut to the longest label.
bool CheckToken(Follower& follower, TextScanner& scanner, std::string& token) {
  follower.NextValue();
  const std::string_view expected = follower.Token();
  const std::string before = token;
  const bool read = scanner.ReadToken(token);
  if (read == follower.AtEnd()) InvariantBroken();
  if (!read) {
    if (token != before) InvariantBroken();
    return false;
  }
  if (token != expected.substr(0, TextScanner::kMaxTokenLength)) InvariantBroken();
  follower.Consume(expected.size());
  return true;
}

// atoi on a token, with the scanner's saturation.
void CheckLeadingDecimal(const std::string& token) {
  const Expected<int32_t> expected = ExpectedDecimal(token.c_str());
  if (wb::datafiles::LeadingDecimal(token) != (expected.converts ? expected.value : 0)) InvariantBroken();
}

constexpr int32_t kUntouchedNumber = 0x5A5A5A5A;
constexpr float kUntouchedReal = -1234.5f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = wb::fuzz::PieceSize(data[0]);
  const uint8_t order = data[1];  // two bits per read: which conversion comes next
  wb::fuzz::MemorySource source(data + 2, size - 2, piece);
  TextScanner scanner(source);
  Follower follower(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  std::string token;
  for (unsigned read = 0;; ++read) {
    bool converted = false;
    switch ((order >> (2 * (read % 4))) & 3) {
      case 0:
        converted = CheckConversion<int32_t>(
            follower, ExpectedDecimal, [&](int32_t& v) { return scanner.ReadDecimal(v); }, kUntouchedNumber);
        break;
      case 1:
        converted = CheckConversion<int32_t>(
            follower, ExpectedHex, [&](int32_t& v) { return scanner.ReadHex(v); }, kUntouchedNumber);
        break;
      case 2:
        converted = CheckConversion<float>(
            follower, ExpectedReal, [&](float& v) { return scanner.ReadReal(v); }, kUntouchedReal);
        break;
      case 3: converted = CheckToken(follower, scanner, token); break;
    }
    if (converted) continue;
    // What did not convert is taken as a label, as the file readers' next read does.
    if (!CheckToken(follower, scanner, token)) break;
    CheckLeadingDecimal(token);
  }
  return 0;
}
