#pragma once
// receiver-model --loopback: receivers on the loopback wire
// (platform/loopback/loopback_wire.h) for the programs of the loopback build.
#include "tools/receiver_model/tool_options.h"

namespace wb::receiver::tool {

// Serves until SIGINT, SIGTERM or SIGHUP; the exit code of the tool.
int ServeLoopback(const ToolOptions& options);

}  // namespace wb::receiver::tool
