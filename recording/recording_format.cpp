/*
 * Writes and reads the recording format. It is a text header of "key value" lines between a
 * magic/version line and the data line, followed by binary records. Each record is a kind byte, a
 * varint time, a varint length and that many payload bytes. HeaderLines writes the whole header,
 * or with `before` only the lines whose fields differ. TakeHeaderLine reads one line back for both
 * ApplyHeaderLines and ParseRecording. Integer payloads are four bytes, little-endian.
 */
#include "recording/recording_format.h"

#include <charconv>
#include <cstdio>

namespace wb::recording {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Type replies are written spaced and the long blocks unspaced. HexBytes reads back either form.
void AppendHex(std::string& out, std::span<const uint8_t> bytes, bool spaced) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (spaced && i > 0) out += ' ';
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 0x0F];
  }
}

// Seven bits per byte, lowest first, with the top bit meaning more follows. For example, 300
// (0x12C) becomes 0xAC 0x02. A 32-bit value takes at most five bytes.
void AppendVarint(std::string& out, uint32_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// A header value stays on its line; the driver's name is one word.
std::string OneLine(std::string_view text, bool oneWord) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || (oneWord && c == ' ')) continue;
    out += c;
  }
  return out;
}

// Zero-padded lower-case hex: 0x1A gives "001a".
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// --- header lines -----------------------------------------------------------------

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

template <typename T>
bool Number(std::string_view word, T& out, int base = 10) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out, base);
  return error == std::errc() && end == word.data() + word.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `words` hold exactly N bytes: one two-digit word each, or one word of 2N digits.
template <size_t N>
bool HexBytes(const std::vector<std::string_view>& words, std::array<uint8_t, N>& out) {
  std::string digits;
  for (size_t i = 1; i < words.size(); ++i) digits += words[i];
  if (digits.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// One "key value" line into the header; false when a known key's value is malformed.
bool TakeHeaderLine(std::string_view line, Header& header) {
  const std::vector<std::string_view> w = Words(line);
  if (w.empty()) return true;
  const std::string_view key = w[0];
  if (key == "driver") {
    if (w.size() != 2) return false;
    header.driver = OneLine(w[1], true);
  } else if (key == "started") {
    // The value is the raw line from one character after the key, so spaces inside it survive. For
    // example, "started a b" gives "a b".
    const size_t at = line.find("started") + 7;
    header.started = OneLine(line.substr(std::min(line.size(), at + 1)), false);
  } else if (key == "link") {
    // A later link line replaces the whole identity.
    header.usb = {};
    header.serialPort = 0;
    if (w.size() == 5 && w[1] == "usb") {
      header.link = LinkKind::kUsb;
      return Number(w[2], header.usb.vendorId, 16) && Number(w[3], header.usb.productId, 16) &&
             Number(w[4], header.usb.version, 16);
    }
    if (w.size() == 3 && w[1] == "serial") {
      header.link = LinkKind::kSerial;
      return Number(w[2], header.serialPort);
    }
    return false;
  } else if (key == "type-reply") {
    std::array<uint8_t, 4> reply{};
    if (!HexBytes(w, reply)) return false;
    header.typeReply = reply;
  } else if (key == "identification") {
    std::array<uint8_t, 64> block{};
    if (!HexBytes(w, block)) return false;
    header.identification = block;
  } else if (key == "calibration") {
    std::array<uint8_t, 256> block{};
    if (!HexBytes(w, block)) return false;
    header.calibration = block;
  } else if (key == "screen") {
    // A failed or zero value may leave some fields of the header already overwritten. The caller
    // then reports the whole line as malformed.
    return w.size() == 3 && Number(w[1], header.screenWidth) && Number(w[2], header.screenHeight) &&
           header.screenWidth > 0 && header.screenHeight > 0;
  } else if (key == "grid") {
    return w.size() == 5 && Number(w[1], header.uNodeCount) && Number(w[2], header.uNodeStep) &&
           Number(w[3], header.vNodeCount) && Number(w[4], header.vNodeStep) && header.uNodeCount > 0 &&
           header.uNodeStep > 0 && header.vNodeCount > 0 && header.vNodeStep > 0;
  } else if (key == "premode") {
    return w.size() == 2 && Number(w[1], header.preMode);
  }
  // Keys of later versions are passed over.
  return true;
}

// --- records ------------------------------------------------------------------------

enum class Read { kOk, kEnd, kBad };

// Reads at most five bytes, and the fifth may carry only four value bits. Anything above 0x0F
// there, including a set continuation bit, is kBad. Running out of bytes mid-value is kEnd, which
// the caller treats as a cut-off file.
Read ReadVarint(std::span<const uint8_t> bytes, size_t& at, uint32_t& value) {
  value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (at >= bytes.size()) return Read::kEnd;
    const uint8_t byte = bytes[at++];
    if (shift == 28 && byte > 0x0F) return Read::kBad;  // beyond 32 bits
    value |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return Read::kOk;
  }
  return Read::kBad;
}

// Depends on the record kinds from kInput to kBoard having consecutive values. A record of any
// other kind is skipped by the parser, but its length is still consumed.
bool KnownKind(uint8_t kind) {
  return kind >= static_cast<uint8_t>(RecordKind::kInput) && kind <= static_cast<uint8_t>(RecordKind::kBoard);
}

// Low byte first: -2 is written as FE FF FF FF.
void PutInt32(std::vector<uint8_t>& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Reads exactly four bytes, so the caller must check the size first.
int32_t GetInt32(std::span<const uint8_t> bytes) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace

// Without `before`, every present field is written, and premode always is, even when it is zero.
// With `before`, only fields that differ from it are written. A field that became absent writes
// nothing, and the link line appears only for USB or serial.
std::string HeaderLines(const Header& header, const Header* before) {
  std::string out;
  const std::string driver = OneLine(header.driver, true);
  const std::string started = OneLine(header.started, false);
  if (!driver.empty() && (!before || before->driver != header.driver)) out += "driver " + driver + "\n";
  if (!started.empty() && (!before || before->started != header.started)) out += "started " + started + "\n";
  if (!before || before->link != header.link || before->usb != header.usb || before->serialPort != header.serialPort) {
    if (header.link == LinkKind::kUsb) {
      out += "link usb " + Hex4(header.usb.vendorId) + " " + Hex4(header.usb.productId) + " " +
             Hex4(header.usb.version) + "\n";
    } else if (header.link == LinkKind::kSerial) {
      out += "link serial " + std::to_string(header.serialPort) + "\n";
    }
  }
  if (header.typeReply && (!before || before->typeReply != header.typeReply)) {
    out += "type-reply ";
    AppendHex(out, *header.typeReply, true);
    out += "\n";
  }
  if (header.identification && (!before || before->identification != header.identification)) {
    out += "identification ";
    AppendHex(out, *header.identification, false);
    out += "\n";
  }
  if (header.calibration && (!before || before->calibration != header.calibration)) {
    out += "calibration ";
    AppendHex(out, *header.calibration, false);
    out += "\n";
  }
  const bool screen = header.screenWidth > 0 && header.screenHeight > 0;
  if (screen && (!before || before->screenWidth != header.screenWidth || before->screenHeight != header.screenHeight)) {
    out += "screen " + std::to_string(header.screenWidth) + " " + std::to_string(header.screenHeight) + "\n";
  }
  const bool grid = header.uNodeCount > 0 && header.uNodeStep > 0 && header.vNodeCount > 0 && header.vNodeStep > 0;
  if (grid && (!before || before->uNodeCount != header.uNodeCount || before->uNodeStep != header.uNodeStep ||
               before->vNodeCount != header.vNodeCount || before->vNodeStep != header.vNodeStep)) {
    out += "grid " + std::to_string(header.uNodeCount) + " " + std::to_string(header.uNodeStep) + " " +
           std::to_string(header.vNodeCount) + " " + std::to_string(header.vNodeStep) + "\n";
  }
  if (!before || before->preMode != header.preMode) out += "premode " + std::to_string(header.preMode) + "\n";
  return out;
}

// Lines split on LF, with trailing CRs stripped. It stops at the first malformed line and returns
// false, leaving the header holding every line taken before it.
bool ApplyHeaderLines(std::string_view lines, Header& header) {
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    std::string_view line = lines.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!TakeHeaderLine(line, header)) return false;
    lines.remove_prefix(std::min(end + 1, lines.size()));
  }
  return true;
}

// The full header with no `before`, between the magic/version line and the data line.
std::string FormatHeader(const Header& header) {
  return std::string(kMagic) + " " + std::to_string(kFormatVersion) + "\n" + HeaderLines(header) +
         std::string(kDataLine) + "\n";
}

// For a time of 300 and four payload bytes, the output is the kind byte, AC 02, 04, then the four
// bytes.
std::string FormatRecord(const Record& record) {
  std::string out;
  out += static_cast<char>(record.kind);
  AppendVarint(out, record.timeMs);
  AppendVarint(out, static_cast<uint32_t>(record.bytes.size()));
  out.append(record.bytes.begin(), record.bytes.end());
  return out;
}

// The header may hold kMaxHeaderLines key lines plus the magic line and the data line. A header
// that reaches the end of the input without the data line fails. Records follow up to the end of
// the input.
ParsedRecording ParseRecording(std::span<const uint8_t> bytes) {
  const auto fail = [](std::string error) { return ParsedRecording{std::nullopt, std::move(error)}; };
  Recording recording;
  size_t at = 0;
  bool dataSeen = false;
  for (size_t lineNumber = 1; !dataSeen; ++lineNumber) {
    if (lineNumber > kMaxHeaderLines + 2)
      return fail("header longer than " + std::to_string(kMaxHeaderLines) + " lines");
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n' && end - at <= kMaxHeaderLine) ++end;
    if (end - at > kMaxHeaderLine) return fail("line " + std::to_string(lineNumber) + ": longer than 1024 bytes");
    if (end >= bytes.size()) return fail("line " + std::to_string(lineNumber) + ": the header ends without \"data\"");
    std::string_view line(reinterpret_cast<const char*>(bytes.data() + at), end - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (lineNumber == 1) {
      const std::vector<std::string_view> w = Words(line);
      int version = 0;
      if (w.size() != 2 || w[0] != kMagic || !Number(w[1], version) || version < 1) {
        return fail("line 1: not a recording (expected \"WBREC 1\")");
      }
      if (version > kFormatVersion) {
        return fail("line 1: format version " + std::to_string(version) + " is newer than this reader's (" +
                    std::to_string(kFormatVersion) + ")");
      }
      recording.header.version = version;
    } else if (line == kDataLine) {
      dataSeen = true;
    } else if (!TakeHeaderLine(line, recording.header)) {
      return fail("line " + std::to_string(lineNumber) + ": malformed value");
    }
  }
  while (at < bytes.size()) {
    const size_t start = at;
    const uint8_t kind = bytes[at++];
    uint32_t time = 0;
    uint32_t length = 0;
    Read read = ReadVarint(bytes, at, time);
    if (read == Read::kOk) read = ReadVarint(bytes, at, length);
    // An over-long length is kBad, so the whole parse fails rather than being read as a cut-off.
    if (read == Read::kOk && length > kMaxRecordBytes) read = Read::kBad;
    if (read == Read::kBad) return fail("byte " + std::to_string(start) + ": malformed record");
    // Writing the check as a subtraction cannot overflow. A partial last record marks the
    // recording truncated and keeps every whole record before it.
    if (read == Read::kEnd || bytes.size() - at < length) {
      recording.truncated = true;
      break;
    }
    if (KnownKind(kind)) {
      recording.records.push_back(
          {static_cast<RecordKind>(kind), time, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + length)});
    }
    at += length;
  }
  return {std::move(recording), {}};
}

// Twelve bytes: flags, dx and dy, each little-endian.
Record PointerRecord(uint32_t timeMs, PointerCall call) {
  Record record{RecordKind::kPointer, timeMs, {}};
  PutInt32(record.bytes, static_cast<int32_t>(call.flags));
  PutInt32(record.bytes, call.dx);
  PutInt32(record.bytes, call.dy);
  return record;
}

// Bytes past the first twelve are ignored.
std::optional<PointerCall> PointerOf(const Record& record) {
  if (record.kind != RecordKind::kPointer || record.bytes.size() < 12) return std::nullopt;
  const std::span<const uint8_t> b(record.bytes);
  return PointerCall{static_cast<uint32_t>(GetInt32(b)), GetInt32(b.subspan(4)), GetInt32(b.subspan(8))};
}

Record Int32Record(RecordKind kind, uint32_t timeMs, int32_t value) {
  Record record{kind, timeMs, {}};
  PutInt32(record.bytes, value);
  return record;
}

// The kind is not checked. Any record with at least four bytes gives its first four as a value.
std::optional<int32_t> Int32Of(const Record& record) {
  if (record.bytes.size() < 4) return std::nullopt;
  return GetInt32(record.bytes);
}

}  // namespace wb::recording
