/*
 * Win32 versions of the Sound and Notices ports; each method passes its arguments to the matching
 * Win32 call and returns nothing.
 */
#pragma once
// Beeps and message boxes.
#include "platform/ports/user_signals.h"

namespace wb::platform::win32 {

class Win32Sound final : public Sound {
 public:
  void Beep(uint32_t frequencyHz, uint32_t durationMs) override;
};

class Win32Notices final : public Notices {
 public:
  void MessageBox(std::string_view text, std::string_view caption) override;
};

}  // namespace wb::platform::win32
