/*
 * Hands beeps and message boxes straight to Win32.
 */
#include "platform/win32/win32_user_signals.h"

#include <string>

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {

void Win32Sound::Beep(uint32_t frequencyHz, uint32_t durationMs) { ::Beep(frequencyHz, durationMs); }

// Copies give the views the terminating null that MessageBoxA needs; the call blocks until the box
// is dismissed.
void Win32Notices::MessageBox(std::string_view text, std::string_view caption) {
  ::MessageBoxA(nullptr, std::string(text).c_str(), std::string(caption).c_str(), MB_OK);
}

}  // namespace wb::platform::win32
