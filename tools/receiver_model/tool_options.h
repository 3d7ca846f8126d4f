#pragma once
// The standalone receiver's command line.
#include <optional>
#include <string>
#include <vector>

#include "sim/receiver/receiver_board.h"

namespace wb::receiver::tool {

struct ToolOptions {
  std::string ptyLink;
  std::string logPath;
  BoardConfig board;
  std::optional<PenTimeline> script;
  bool help = false;
};

struct ParsedOptions {
  std::optional<ToolOptions> options;
  std::string error;
};

// Reads the arguments (and the files they name).
ParsedOptions ParseToolOptions(const std::vector<std::string>& args);
const char* UsageText();

}  // namespace wb::receiver::tool
