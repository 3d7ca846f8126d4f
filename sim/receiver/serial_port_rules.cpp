/*
 * Two pure helpers for the model serial ports: one parses a device name into a port number, and
 * one maps COMMTIMEOUTS and a read size to the rule that decides when ReadFile returns.
 */
#include "sim/receiver/serial_port_rules.h"

#include <algorithm>
#include <cctype>

namespace wb::sim {

std::optional<int> SerialPortNumber(const std::string& name) {
  std::string lower;
  // Lowercasing makes "\\.\COM7" and "//./com7" match the prefixes in any case.
  for (const char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* prefix : {"//./com", "\\\\.\\com"}) {
    const std::string p(prefix);
    if (lower.rfind(p, 0) != 0) continue;
    const std::string digits = lower.substr(p.size());
    // One or two digits with no leading zero: "//./com07" is rejected, while "//./com30" passes
    // here and then fails the range check.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int number = std::stoi(digits);
    if (number < kFirstSerialPort || number > kLastSerialPort) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

SerialReadRule SerialReadRuleFor(const platform::SerialTimeouts& t, size_t capacity) {
  constexpr uint32_t kMax = platform::SerialTimeouts::kMaxDword;
  if (t.readIntervalTimeout == kMax && t.readTotalTimeoutMultiplier == 0 && t.readTotalTimeoutConstant == 0) {
    return {SerialReadRule::Kind::kBufferedAtOnce, std::nullopt, std::nullopt};
  }
  if (t.readIntervalTimeout == kMax && t.readTotalTimeoutMultiplier == kMax && t.readTotalTimeoutConstant != kMax) {
    return {SerialReadRule::Kind::kFirstByteWithin, t.readTotalTimeoutConstant, std::nullopt};
  }
  SerialReadRule rule{SerialReadRule::Kind::kUntilFull, std::nullopt, std::nullopt};
  // There is a total limit only when the multiplier or the constant is nonzero: a multiplier of 2,
  // a capacity of 11 and a constant of 50 give 72 ms, computed in 64 bits so the product cannot
  // overflow.
  if (t.readTotalTimeoutMultiplier != 0 || t.readTotalTimeoutConstant != 0) {
    rule.totalMs = uint64_t{t.readTotalTimeoutMultiplier} * capacity + t.readTotalTimeoutConstant;
  }
  // An interval of 0 or MAXDWORD sets no limit between bytes.
  if (t.readIntervalTimeout != 0 && t.readIntervalTimeout != kMax) rule.intervalMs = t.readIntervalTimeout;
  return rule;
}

}  // namespace wb::sim
