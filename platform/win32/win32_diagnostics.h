#pragma once
// Debugger output and standard output.
#include "platform/ports/diagnostics.h"

namespace wb::platform::win32 {

class Win32Diagnostics final : public Diagnostics {
 public:
  void DebugLine(std::string_view text) override;
  // A GUI program may have no console; the text is then dropped.
  void StandardOutput(std::string_view text) override;
};

}  // namespace wb::platform::win32
