#pragma once
// A streaming reader of white-space separated text, with the conversions the
// data files use (those of fscanf's %s, %d, %x and %f). It pulls bytes from
// the source only as far as the next value needs, so a huge file is never
// read whole.
//
// A value that does not convert consumes only the white space in front of
// it and leaves its target unchanged; the unread text is then taken by the
// next read. This is what shifts the entries of a file by one token when a
// value is malformed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ports/files.h"

namespace wb::datafiles {

class TextScanner {
 public:
  // Labels longer than this are consumed whole but kept cut to this length.
  static constexpr size_t kMaxTokenLength = 255;

  explicit TextScanner(platform::ByteSource& source);

  // Any run of bytes other than white space (NUL and bytes above 0x7F are
  // ordinary characters). False, label unchanged, at the end of the file.
  bool ReadToken(std::string& token);
  // [+-]digits. Out of range saturates to INT32_MIN / INT32_MAX.
  bool ReadDecimal(int32_t& value);
  // Hex digits with an optional 0x/0X prefix, no sign, taken as the 32-bit
  // pattern of the value ("ffffffff" is -1). Beyond 32 bits saturates to
  // 0xFFFFFFFF.
  bool ReadHex(int32_t& value);
  // [+-]digits[.digits][e[+-]digits] or [+-].digits[...], rounded to the
  // nearest float. Too large gives +-infinity, too small 0, as strtof does.
  bool ReadReal(float& value);

 private:
  // Byte `ahead` positions from the current one (0..255), -1 past the end.
  int Peek(size_t ahead = 0);
  void Advance() { ++begin_; }
  void SkipWhiteSpace();

  platform::ByteSource& source_;
  std::array<char, 512> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  bool sourceEnded_ = false;
};

// atoi on a token: its leading decimal number, 0 when it has none.
int32_t LeadingDecimal(std::string_view token);

}  // namespace wb::datafiles
