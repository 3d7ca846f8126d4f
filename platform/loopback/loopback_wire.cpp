/*
 * Parses and formats the loopback wire's text lines, reads the port variable and splits a byte
 * stream into bounded lines. The parsers take only exact forms: a trailing '\r' is dropped, and
 * then a line must match a keyword whole or carry words after a known prefix; anything else yields
 * nullopt. The formatters write each form with a trailing '\n', and HID ids go out as four
 * upper-case hex digits, which HexWord reads back. LineReader keeps an unfinished line between
 * Feed calls, so one line may arrive spread over many receives.
 */
#include "platform/loopback/loopback_wire.h"

#include <charconv>

namespace wb::platform::loopback {
namespace {

constexpr std::string_view kList = "LIST";
constexpr std::string_view kWatch = "WATCH";
constexpr std::string_view kOpen = "OPEN ";
constexpr std::string_view kUsb = "USB ";
constexpr std::string_view kHid = "HID ";

std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A word is non-empty and holds no space, tab, newline, carriage return or NUL, so paths and ids
// survive the space-separated format.
bool IsWord(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

// The next space-separated field; empty when there is none.
std::string_view NextField(std::string_view& rest) {
  const size_t end = rest.find(' ');
  std::string_view field = rest.substr(0, end);
  // With no further space the whole remainder is the field and rest becomes empty. Two spaces in a
  // row yield an empty field, which the checks in ParseHidLine then refuse.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return field;
}

std::optional<uint16_t> HexWord(std::string_view text) {
  // Exactly four characters, and from_chars must take all of them as hex digits: "ab1" and "0x12"
  // both fail.
  if (text.size() != 4) return std::nullopt;
  uint16_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Reply> ParseHidLine(std::string_view rest) {
  const std::string_view path = NextField(rest);
  const std::optional<uint16_t> vendor = HexWord(NextField(rest));
  const std::optional<uint16_t> product = HexWord(NextField(rest));
  const std::optional<uint16_t> version = HexWord(NextField(rest));
  // The empty-rest check refuses a fifth field, as in "HID p 0001 0002 0003 x".
  if (!IsWord(path) || !vendor || !product || !version || !rest.empty()) return std::nullopt;
  return HidDeviceLine{std::string(path), *vendor, *product, *version};
}

std::string Hex4(uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Digits fill from the right, one nibble per step: 0x1A2 becomes "01A2".
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4))
    text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

}  // namespace

std::optional<Request> ParseRequest(std::string_view line) {
  line = WithoutCarriageReturn(line);
  if (line == kList) return ListRequest{};
  if (line == kWatch) return WatchRequest{};
  // An empty path, or one holding a space as in "OPEN a b", makes no request.
  if (line.starts_with(kOpen) && IsWord(line.substr(kOpen.size()))) {
    return OpenRequest{std::string(line.substr(kOpen.size()))};
  }
  return std::nullopt;
}

std::optional<Reply> ParseReply(std::string_view line) {
  line = WithoutCarriageReturn(line);
  if (line == "END") return EndOfList{};
  if (line == "ARRIVAL") return DeviceArrival{};
  if (line == "REMOVAL") return DeviceRemoval{};
  if (line == "OK") return OpenAccepted{};
  if (line == "NO") return OpenRefused{};
  if (line.starts_with(kUsb) && IsWord(line.substr(kUsb.size()))) {
    return UsbDeviceLine{std::string(line.substr(kUsb.size()))};
  }
  // A line with the HID prefix but bad fields gets nullopt from ParseHidLine, and no later form is
  // tried.
  if (line.starts_with(kHid)) return ParseHidLine(line.substr(kHid.size()));
  return std::nullopt;
}

std::string FormatRequest(const Request& request) {
  struct Formatter {
    std::string operator()(const ListRequest&) const { return "LIST\n"; }
    std::string operator()(const WatchRequest&) const { return "WATCH\n"; }
    std::string operator()(const OpenRequest& open) const { return "OPEN " + open.path + "\n"; }
  };
  return std::visit(Formatter{}, request);
}

std::string FormatReply(const Reply& reply) {
  struct Formatter {
    std::string operator()(const UsbDeviceLine& usb) const { return "USB " + usb.instanceId + "\n"; }
    std::string operator()(const HidDeviceLine& hid) const {
      return "HID " + hid.path + " " + Hex4(hid.vendorId) + " " + Hex4(hid.productId) + " " + Hex4(hid.version) + "\n";
    }
    std::string operator()(const EndOfList&) const { return "END\n"; }
    std::string operator()(const DeviceArrival&) const { return "ARRIVAL\n"; }
    std::string operator()(const DeviceRemoval&) const { return "REMOVAL\n"; }
    std::string operator()(const OpenAccepted&) const { return "OK\n"; }
    std::string operator()(const OpenRefused&) const { return "NO\n"; }
  };
  return std::visit(Formatter{}, reply);
}

uint16_t PortFromVariable(const char* value) {
  if (!value || !*value) return kDefaultPort;
  const std::string_view text(value);
  uint32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a decimal number in 1..65535: "0", "70000", "80x" and " 80" all give
  // the default port, and so does a number too large for uint32_t.
  if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return kDefaultPort;
  return static_cast<uint16_t>(port);
}

std::vector<std::string> LineReader::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\n') {
      // A newline ends the line. It is kept unless it overran, and either way the next byte starts
      // a fresh line.
      if (!discarding_) lines.push_back(std::move(partial_));
      partial_.clear();
      discarding_ = false;
    } else if (!discarding_) {
      partial_.push_back(c);
      // Once a line passes kMaxLineBytes, its bytes are dropped up to the next '\n', so partial_
      // never holds more than kMaxLineBytes + 1 bytes.
      if (partial_.size() > kMaxLineBytes) {
        partial_.clear();
        discarding_ = true;
      }
    }
  }
  return lines;
}

}  // namespace wb::platform::loopback
