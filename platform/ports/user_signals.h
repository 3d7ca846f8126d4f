#pragma once
// What a person hears or has to acknowledge.
#include <cstdint>
#include <string_view>

namespace wb::platform {

class Sound {
 public:
  virtual ~Sound() = default;
  // Blocks for the duration, like Beep.
  virtual void Beep(uint32_t frequencyHz, uint32_t durationMs) = 0;
};

class Notices {
 public:
  virtual ~Notices() = default;
  // An ownerless message box with an OK button; returns when dismissed.
  virtual void MessageBox(std::string_view text, std::string_view caption) = 0;
};

}  // namespace wb::platform
