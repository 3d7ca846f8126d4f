/*
 * Writes the commands a board received to the log file, one line each. A line gives the time in
 * seconds, the command byte in hex, the byte as a character when printable, and at most 16 data
 * bytes. CommandLog counts how many records it has written, so each Catch call appends only
 * records not yet logged.
 */
#include "tools/receiver_model/command_log.h"

namespace wb::receiver::tool {
namespace {

std::string Describe(const CommandRecord& record) {
  char line[160];
  const bool printable = record.command >= 0x20 && record.command < 0x7F;
  // For example, at = 1500 with command 0x41 gives "     1.500  0x41 A".
  std::snprintf(line, sizeof line, "%10.3f  0x%02X %c", record.at / 1000.0, record.command,
                printable ? static_cast<char>(record.command) : ' ');
  std::string text = line;
  if (!record.data.empty()) {
    text += "  +" + std::to_string(record.data.size()) + ":";
    for (size_t i = 0; i < record.data.size() && i < 16; ++i) {
      std::snprintf(line, sizeof line, " %02X", record.data[i]);
      text += line;
    }
    if (record.data.size() > 16) text += " ...";
  }
  return text + "\n";
}

}  // namespace

LogFile::LogFile(const std::string& path) {
  if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
}

LogFile::~LogFile() {
  if (file_) std::fclose(file_);
}

void LogFile::Write(const std::string& text) {
  if (!file_) return;
  std::fputs(text.c_str(), file_);
  // Flushes after every write, so the file is up to date while the tool keeps running.
  std::fflush(file_);
}

void CommandLog::Catch(const std::vector<CommandRecord>& records, bool quiet) {
  // While the line is not quiet, the last record is held back. With 4 records, 3 are written; with
  // none, nothing is.
  const size_t complete = quiet ? records.size() : (records.empty() ? 0 : records.size() - 1);
  for (; logged_ < complete; ++logged_) file_->Write(prefix_ + Describe(records[logged_]));
}

}  // namespace wb::receiver::tool
