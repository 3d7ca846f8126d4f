/*
 * LinuxScreen takes the primary display's size from the X server when it reports one. Otherwise it
 * reads the configured size file, and if that is missing or malformed it uses 1920x1080. Drawing
 * and repainting go straight to the X11 display.
 */
#include "platform/linux/linux_screen.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wb::platform::linuxos {

std::optional<ScreenSize> ParseScreenSize(std::string_view text) {
  int width = 0;
  int height = 0;
  char tail = 0;
  const std::string copy(text);
  // %9d keeps each number within int range. A third matched field means trailing text, so "
  // 1280x800\n" parses while "1280x800px" gives nullopt.
  const int fields = std::sscanf(copy.c_str(), " %9dx%9d %c", &width, &height, &tail);
  if (fields != 2 || width <= 0 || height <= 0) return std::nullopt;
  return ScreenSize{width, height};
}

ScreenSize ConfiguredScreenSize() {
  std::string directory;
  // A relative XDG_CONFIG_HOME is ignored. With neither variable set the path becomes
  // "/zelvo/screen-size".
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    directory = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    directory = std::string(home) + "/.config";
  }
  // A missing file yields empty text, which fails to parse and falls to the default.
  std::ifstream file(directory + "/zelvo/screen-size");
  std::ostringstream text;
  text << file.rdbuf();
  return ParseScreenSize(text.str()).value_or(ScreenSize{1920, 1080});
}

ScreenSize LinuxScreen::PrimarySize() {
  if (const std::optional<ScreenSize> size = x11_.PrimarySize()) return *size;
  return ConfiguredScreenSize();
}

void LinuxScreen::DrawCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour) {
  x11_.DrawCircle(centreX, centreY, radius, colour);
}

void LinuxScreen::RepaintAll() { x11_.ExposeAll(); }

}  // namespace wb::platform::linuxos
