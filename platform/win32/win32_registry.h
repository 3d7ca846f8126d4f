#pragma once
// The machine-wide Run key through the W registry calls.
#include "platform/ports/registry.h"

namespace wb::platform::win32 {

class Win32Registry final : public Registry {
 public:
  std::optional<std::string> ReadRunValue(std::string_view name) override;
  RunValueWrite WriteRunValue(std::string_view name, std::string_view text) override;
};

}  // namespace wb::platform::win32
