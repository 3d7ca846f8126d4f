/*
 * Sends text to the debugger or to standard output.
 */
#include "platform/win32/win32_diagnostics.h"

#include <cstdio>
#include <string>

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

// The copy supplies the terminator that a string_view may lack.
void Win32Diagnostics::DebugLine(std::string_view text) { ::OutputDebugStringA(std::string(text).c_str()); }

void Win32Diagnostics::StandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace wb::platform::win32
