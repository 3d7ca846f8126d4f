#pragma once
// The tool's clock and its log of the commands a board received, with their
// times (--log FILE).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/receiver/receiver_board.h"

namespace wb::receiver::tool {

// Milliseconds since the tool started: the clock every board runs on.
class SteadyClockMs {
 public:
  BoardTime Now() const {
    return static_cast<BoardTime>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The log file; without a path every write goes nowhere.
class LogFile {
 public:
  explicit LogFile(const std::string& path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool Failed(const std::string& path) const { return !path.empty() && !file_; }
  void Note(const std::string& text) { Write("# " + text + "\n"); }
  void Write(const std::string& text);

 private:
  std::FILE* file_ = nullptr;
};

// One board's commands on their way into the log. Each line starts with
// `prefix` (the board's name where several share the file).
class CommandLog {
 public:
  CommandLog(LogFile& file, std::string prefix = "") : file_(&file), prefix_(std::move(prefix)) {}
  // Writes the records that are complete: all but the last while bytes may
  // still be joining it, all of them once the line has been quiet a while.
  void Catch(const std::vector<CommandRecord>& records, bool quiet);
  bool Pending(const std::vector<CommandRecord>& records) const { return logged_ < records.size(); }

 private:
  LogFile* file_;
  std::string prefix_;
  size_t logged_ = 0;
};

}  // namespace wb::receiver::tool
