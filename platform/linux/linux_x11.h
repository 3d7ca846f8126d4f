#pragma once
// The X server this session shows its desktop on ($DISPLAY), opened on
// first use and shared by the ports of one process: the screen size
// (XRandR), injected pointer input (XTest), and the drivers' calibration
// dots drawn on the root window. Every call is serialised by one lock.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ports/screen.h"

namespace wb::platform::linuxos {

class X11Display {
 public:
  X11Display();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // False when no X server answers (no $DISPLAY, Wayland without Xwayland).
  bool Available();
  // The primary output's size (the first active one when none is primary),
  // else the whole screen's.
  std::optional<ScreenSize> PrimarySize();
  // XTest: false when the server lacks the extension.
  bool MovePointer(int32_t x, int32_t y);
  bool Button(unsigned button, bool pressed);
  void DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour);
  // Every window redraws (a full-screen window mapped and unmapped at once).
  void ExposeAll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wb::platform::linuxos
