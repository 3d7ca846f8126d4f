#pragma once
// The loopback mode's control FIFO (--control): a test writes lines such as
// "unplug 1" into it to plug, unplug, silence and resume boards, or to give
// one a new pen script, while the tool runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loopback/loopback_wire.h"

namespace wb::receiver::tool {

struct ControlCommand {
  enum class Verb { kUnplug, kPlug, kSilence, kResume, kScript, kStepped };
  Verb verb = Verb::kUnplug;
  int board = 0;           // numbered from 1
  std::string scriptPath;  // kScript only
};

// One line: "unplug N", "plug N", "silence N", "resume N", "stepped N" or
// "script N FILE";
// nullopt for anything else.
std::optional<ControlCommand> ParseControlLine(std::string_view line);

class ControlFifo {
 public:
  ControlFifo() = default;
  ~ControlFifo();
  ControlFifo(const ControlFifo&) = delete;
  ControlFifo& operator=(const ControlFifo&) = delete;

  // Makes the FIFO at `path` (replacing whatever was there) and opens it.
  bool Open(const std::string& path, std::string& error);
  // -1 when no FIFO was asked for.
  int Fd() const { return reader_; }
  // The lines written since the last call.
  std::vector<std::string> ReadLines();

 private:
  std::string path_;
  int reader_ = -1;
  // Our own writer keeps the FIFO open between writers, so a writer that
  // closes never shows as an endless end-of-file to poll.
  int writer_ = -1;
  platform::loopback::LineReader lines_;
};

}  // namespace wb::receiver::tool
