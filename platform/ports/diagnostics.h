#pragma once
// Diagnostic text: the debugger output and standard output.
#include <string_view>

namespace wb::platform {

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // OutputDebugStringA: one 8-bit line as the program formatted it.
  virtual void DebugLine(std::string_view text) = 0;
  virtual void StandardOutput(std::string_view text) = 0;
};

}  // namespace wb::platform
