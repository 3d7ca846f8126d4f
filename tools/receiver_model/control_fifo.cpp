/*
 * Reads control lines from a named pipe and parses each into a verb, a board number of 1 or more
 * and, for script, a path. Open makes the pipe, opens a nonblocking reader and a writer of its
 * own, and ReadLines drains everything waiting through a line splitter. The destructor closes both
 * ends and removes the pipe.
 */
#include "tools/receiver_model/control_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

namespace wb::receiver::tool {
namespace {

constexpr std::pair<std::string_view, ControlCommand::Verb> kVerbs[] = {
    {"unplug", ControlCommand::Verb::kUnplug},   {"plug", ControlCommand::Verb::kPlug},
    {"silence", ControlCommand::Verb::kSilence}, {"resume", ControlCommand::Verb::kResume},
    {"script", ControlCommand::Verb::kScript},   {"stepped", ControlCommand::Verb::kStepped},
};

// Skips leading spaces and cuts the word at the next space, leaving `rest` from that space on. For
// example, "  plug 2" gives "plug" with rest " 2".
std::string_view NextWord(std::string_view& rest) {
  const size_t start = rest.find_first_not_of(' ');
  rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
  const size_t end = rest.find(' ');
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

}  // namespace

std::optional<ControlCommand> ParseControlLine(std::string_view line) {
  // Drops a trailing carriage return so lines sent with CRLF parse the same.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view verb = NextWord(line);
  const std::string_view number = NextWord(line);
  ControlCommand command;
  const auto known = std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const auto& v) { return v.first == verb; });
  if (known == std::end(kVerbs)) return std::nullopt;
  command.verb = known->second;
  // The board must be a whole number of 1 or more with nothing after it, so "2x", "0" or a missing
  // number all fail. Only script takes the rest of the line, inner spaces included, as its path.
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), command.board);
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || command.board < 1) {
    return std::nullopt;
  }
  if (command.verb == ControlCommand::Verb::kScript) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    command.scriptPath = std::string(line.substr(start));
    return command;
  }
  if (!NextWord(line).empty()) return std::nullopt;
  return command;
}

ControlFifo::~ControlFifo() {
  if (reader_ >= 0) close(reader_);
  if (writer_ >= 0) close(writer_);
  if (!path_.empty()) unlink(path_.c_str());
}

bool ControlFifo::Open(const std::string& path, std::string& error) {
  // Removes whatever is at the path first, so mkfifo does not fail on a file left there.
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) {
    error = "cannot make the FIFO " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The reader is opened first because a nonblocking write-only open fails while no reader exists.
  // Keeping a writer open means an empty pipe reads as -1 rather than end-of-file after an outside
  // sender closes.
  writer_ = reader_ >= 0 ? open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (reader_ < 0 || writer_ < 0) {
    error = "cannot open the FIFO " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> ControlFifo::ReadLines() {
  std::vector<std::string> lines;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(reader_, buffer, sizeof buffer);
    // Either 0 or -1 ends the drain. lines_ receives each chunk and hands back only complete
    // lines.
    if (n <= 0) break;
    for (std::string& line : lines_.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace wb::receiver::tool
