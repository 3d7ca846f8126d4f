#include "datafiles/text_scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace wb::datafiles {
namespace {

// White space of the C locale, which is what fscanf skips.
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsSign(int c) { return c == '+' || c == '-'; }

int HexDigitValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Enough digits that dropping the rest cannot change a float's rounding
// (an exact halfway point between floats has at most about 112 of them).
constexpr size_t kMaxSignificantDigits = 120;
// Far beyond any float exponent, whatever the kept digits: a number whose
// exponent lies further out is infinite or 0.
constexpr int64_t kExponentLimit = 100000;

// A source over a token already in memory.
class TextSource final : public platform::ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  size_t Read(char* buffer, size_t capacity) override {
    const size_t count = std::min(capacity, text_.size());
    std::memcpy(buffer, text_.data(), count);
    text_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view text_;
};

}  // namespace

TextScanner::TextScanner(platform::ByteSource& source) : source_(source) {}

int TextScanner::Peek(size_t ahead) {
  while (end_ - begin_ <= ahead && !sourceEnded_) {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const size_t room = buffer_.size() - end_;
    // A source that claims more than it was given is not believed.
    const size_t count = std::min(source_.Read(buffer_.data() + end_, room), room);
    if (count == 0) sourceEnded_ = true;
    end_ += count;
  }
  if (end_ - begin_ <= ahead) return -1;
  return static_cast<unsigned char>(buffer_[begin_ + ahead]);
}

void TextScanner::SkipWhiteSpace() {
  while (IsSpace(Peek())) Advance();
}

bool TextScanner::ReadToken(std::string& token) {
  SkipWhiteSpace();
  if (Peek() < 0) return false;
  token.clear();
  for (int c = Peek(); c >= 0 && !IsSpace(c); c = Peek()) {
    if (token.size() < kMaxTokenLength) token.push_back(static_cast<char>(c));
    Advance();
  }
  return true;
}

bool TextScanner::ReadDecimal(int32_t& value) {
  SkipWhiteSpace();
  const size_t signLength = IsSign(Peek()) ? 1 : 0;
  if (!IsDigit(Peek(signLength))) return false;
  const bool negative = Peek() == '-';
  if (signLength) Advance();
  // Counted up to 2^31, the magnitude of INT32_MIN; the rest only saturates.
  constexpr int64_t kMagnitudeLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (int c = Peek(); IsDigit(c); c = Peek()) {
    magnitude = std::min(magnitude * 10 + (c - '0'), kMagnitudeLimit);
    Advance();
  }
  value = static_cast<int32_t>(negative ? -magnitude : std::min(magnitude, kMagnitudeLimit - 1));
  return true;
}

bool TextScanner::ReadHex(int32_t& value) {
  SkipWhiteSpace();
  const bool hasPrefix = Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X') && HexDigitValue(Peek(2)) >= 0;
  const size_t prefixLength = hasPrefix ? 2 : 0;
  if (HexDigitValue(Peek(prefixLength)) < 0) return false;
  for (size_t i = 0; i < prefixLength; ++i) Advance();
  constexpr uint64_t kPatternLimit = 0xFFFFFFFFu;
  uint64_t pattern = 0;
  for (int digit = HexDigitValue(Peek()); digit >= 0; digit = HexDigitValue(Peek())) {
    pattern = std::min(pattern * 16 + static_cast<uint64_t>(digit), kPatternLimit);
    Advance();
  }
  value = static_cast<int32_t>(static_cast<uint32_t>(pattern));
  return true;
}

bool TextScanner::ReadReal(float& value) {
  SkipWhiteSpace();
  const size_t signLength = IsSign(Peek()) ? 1 : 0;
  const bool startsWithDigit = IsDigit(Peek(signLength));
  const bool startsWithPoint = Peek(signLength) == '.' && IsDigit(Peek(signLength + 1));
  if (!startsWithDigit && !startsWithPoint) return false;
  const bool negative = Peek() == '-';
  if (signLength) Advance();

  // The number becomes `digits` × 10^exponent; leading zeros are dropped and
  // digits past the limit only count (before the point) or leave a trace.
  std::string digits;
  int64_t exponent = 0;
  bool droppedNonZero = false;
  const auto takeDigit = [&](int c, bool afterPoint) {
    if (digits.empty() && c == '0') {
      if (afterPoint) --exponent;
    } else if (digits.size() < kMaxSignificantDigits) {
      digits.push_back(static_cast<char>(c));
      if (afterPoint) --exponent;
    } else {
      if (!afterPoint) ++exponent;
      droppedNonZero = droppedNonZero || c != '0';
    }
  };
  for (int c = Peek(); IsDigit(c); c = Peek()) takeDigit(c, false), Advance();
  if (Peek() == '.') {
    Advance();
    for (int c = Peek(); IsDigit(c); c = Peek()) takeDigit(c, true), Advance();
  }

  if (Peek() == 'e' || Peek() == 'E') {
    const size_t exponentSignLength = IsSign(Peek(1)) ? 1 : 0;
    if (IsDigit(Peek(1 + exponentSignLength))) {
      Advance();
      const bool negativeExponent = Peek() == '-';
      if (exponentSignLength) Advance();
      // The written exponent saturates only where the sum lies beyond the
      // limit however far the digits moved it (a long mantissa, many zeros).
      const int64_t writtenLimit = kExponentLimit + (exponent < 0 ? -exponent : exponent);
      int64_t written = 0;
      for (int c = Peek(); IsDigit(c); c = Peek()) {
        written = std::min(written * 10 + (c - '0'), writtenLimit);
        Advance();
      }
      exponent += negativeExponent ? -written : written;
    }
  }

  float magnitude = 0.0f;
  if (!digits.empty()) {
    // A trailing 1 stands for the dropped digits, so rounding still sees them.
    if (droppedNonZero) digits.push_back('1'), --exponent;
    exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
    const std::string text = digits + "e" + std::to_string(exponent);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      // The number is 0.digits × 10^order: a positive order means too large.
      const int64_t order = static_cast<int64_t>(digits.size()) + exponent;
      magnitude = order > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

int32_t LeadingDecimal(std::string_view token) {
  TextSource source(token);
  TextScanner scanner(source);
  int32_t value = 0;
  scanner.ReadDecimal(value);
  return value;
}

}  // namespace wb::datafiles
