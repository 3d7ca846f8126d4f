#pragma once
// The primary display: its size from the X server (XRandR); without one
// (a Wayland session without Xwayland, a console) the configured size,
// "WIDTHxHEIGHT" in $XDG_CONFIG_HOME/zelvo/screen-size (~/.config when the
// variable is unset), else 1920x1080.
#include <string>

#include "platform/linux/linux_x11.h"
#include "platform/ports/screen.h"

namespace wb::platform::linuxos {

class LinuxScreen final : public Screen {
 public:
  explicit LinuxScreen(X11Display& x11) : x11_(x11) {}
  ScreenSize PrimarySize() override;
  void DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour) override;
  void RepaintAll() override;

 private:
  X11Display& x11_;
};

// "1280x800" (white space around allowed); nullopt for anything else.
std::optional<ScreenSize> ParseScreenSize(std::string_view text);
ScreenSize ConfiguredScreenSize();

}  // namespace wb::platform::linuxos
