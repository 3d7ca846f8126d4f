/*
 * Parses one fault name from the standalone receiver's command line into a BoardConfig. The name
 * is split at colons: the first part and the number of parts pick the branch, and ParseTarget and
 * ParseCount check the arguments. Command faults are appended to config.faults.commandFaults, and
 * every other fault sets one field of config.faults or config.type. A name that matches no branch
 * leaves config untouched and returns false with error set.
 */
#include "sim/receiver/board_faults.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace wb::receiver {
namespace {

// Always returns at least one part: "" gives {""}, "a::b" gives {"a", "", "b"}, and a trailing
// colon gives an empty last part. When no colon is left, colon - start is huge and substr takes
// the rest of the text.
std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

// strtoull must consume the whole string. The 12-character cap keeps any accepted value below
// 10^12, so it cannot overflow.
bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return *end == '\0';
}

constexpr std::string_view kReplyCommands = "Tedvgcr";  // the stream answers 'r'

// "C", "C@N" or "C@N-M": the command letter and the arrivals it names.
std::optional<CommandFault> ParseTarget(const std::string& text) {
  if (text.empty()) return std::nullopt;
  CommandFault fault;
  fault.command = static_cast<uint8_t>(text[0]);
  // A bare letter keeps CommandFault's own arrival fields.
  if (text.size() == 1) return fault;
  if (text[1] != '@') return std::nullopt;
  const std::string range = text.substr(2);
  const size_t dash = range.find('-');
  uint64_t first = 0;
  uint64_t last = 0;
  // Arrivals count from 1, so 0 is refused. With no dash, substr(0, npos) takes the whole range.
  // For example, "v@3-5" gives first 3 and last 5, and "v@3" gives 3 to 3.
  if (!ParseCount(range.substr(0, dash), first) || first == 0 || first > UINT32_MAX) return std::nullopt;
  last = first;
  if (dash != std::string::npos && (!ParseCount(range.substr(dash + 1), last) || last < first || last > UINT32_MAX)) {
    return std::nullopt;
  }
  fault.firstArrival = static_cast<uint32_t>(first);
  fault.lastArrival = static_cast<uint32_t>(last);
  return fault;
}

bool IsReplyCommand(uint8_t command) {
  return kReplyCommands.find(static_cast<char>(command)) != std::string_view::npos;
}

}  // namespace

bool ApplyFault(const std::string& name, BoardConfig& config, std::string& error) {
  const std::vector<std::string> parts = SplitColons(name);
  const std::string& kind = parts[0];
  BoardFaults& faults = config.faults;
  uint64_t number = 0;

  // Parsed once for every kind. addFault dereferences it, so each branch that calls addFault tests
  // target first, and a bad target sends the name on to the error.
  const std::optional<CommandFault> target = parts.size() >= 2 ? ParseTarget(parts[1]) : std::nullopt;
  const auto addFault = [&](CommandFault::Kind faultKind, size_t keepBytes = 0) {
    CommandFault fault = *target;
    fault.kind = faultKind;
    fault.keepBytes = keepBytes;
    faults.commandFaults.push_back(fault);
  };

  // Branches are told apart by kind and part count, so "no-reply:v" and "no-reply", or "garbage:r"
  // and "garbage", reach different branches.
  if (kind == "no-reply" && parts.size() == 2 && target) {
    addFault(CommandFault::Kind::kSilent);
  } else if (kind == "partial" && parts.size() == 3 && target && IsReplyCommand(target->command) &&
             ParseCount(parts[2], number)) {
    // For example, "partial:d:5" adds a kPartial fault on 'd' with keepBytes 5.
    addFault(CommandFault::Kind::kPartial, static_cast<size_t>(number));
  } else if (kind == "garbage" && parts.size() == 2 && target && IsReplyCommand(target->command)) {
    addFault(CommandFault::Kind::kGarbage);
  } else if (kind == "unplug-on" && parts.size() == 2 && target) {
    addFault(CommandFault::Kind::kUnplug);
  } else if (kind == "no-reply" && parts.size() == 1) {
    // Ahead of any other fault: no command that has a reply gets one.
    std::vector<CommandFault> silent;
    for (const char c : std::string("Tedvgc")) silent.push_back(CommandFault::SilentReplyTo(static_cast<uint8_t>(c)));
    // Each use inserts six more entries, so repeating the name duplicates them.
    faults.commandFaults.insert(faults.commandFaults.begin(), silent.begin(), silent.end());
  } else if (kind == "stream-stops" && parts.size() == 2 && ParseCount(parts[1], number)) {
    faults.streamStopsAt = number;
  } else if (kind == "garbage" && parts.size() == 1) {
    faults.garbageBetweenFrames = true;
  } else if (kind == "bad-checksum" && parts.size() == 1) {
    faults.wrongCalibrationChecksum = true;
  } else if (kind == "unlisted-type" && parts.size() == 1) {
    // Replaces the board type in config.type instead of adding to faults.
    config.type = {0x40, 0x00, std::nullopt, link::TypeReplyForm::kComplement};
  } else if (kind == "malformed-type" && parts.size() == 1) {
    faults.typeReply = std::array<uint8_t, 4>{0x41, 0x10, 0x00, 0x00};
  } else if (kind == "unplug" && parts.size() == 2 && ParseCount(parts[1], number)) {
    faults.removeAt = number;
  } else if (kind == "ignore-hold" && parts.size() == 1) {
    faults.ignoresHold = true;
  } else {
    error = "unknown fault '" + name + "'";
    return false;
  }
  return true;
}

}  // namespace wb::receiver
