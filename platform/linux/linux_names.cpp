/*
 * Translates between the core's Windows-style names and Linux ones. It maps program file names and
 * path separators in both directions through one table, and COM port names to tty device nodes
 * through a table of number ranges. It also picks the per-user runtime directory and derives
 * single-component session object names from it.
 */
#include "platform/linux/linux_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace wb::platform::linuxos {
namespace {

struct ProgramName {
  std::string_view posix;
  std::string_view windows;
};
// Each program appears once, with its POSIX file name and its Windows file name.
constexpr std::array<ProgramName, 3> kPrograms{{
    {"zelvo", "Zelvo.exe"},
    {"zelvohid", "ZelvoHID.exe"},
    {"zelvocom", "ZelvoCom.exe"},
}};

struct ComRange {
  int firstCom;
  int lastCom;
  std::string_view node;
};
// COM1 to COM8 map to ttyUSB0 to ttyUSB7, COM9 to COM12 to ttyACM0 to ttyACM3, and COM13 to COM29
// to ttyS0 to ttyS16.
constexpr std::array<ComRange, 3> kComRanges{{{1, 8, "ttyUSB"}, {9, 12, "ttyACM"}, {13, 29, "ttyS"}}};

std::string Replace(std::string_view text, char from, char to) {
  std::string result(text);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

// Maps the last path component through `kPrograms`, one way or the other.
std::string MapFileName(std::string path, char separator, bool toWindows) {
  const size_t cut = path.rfind(separator);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  const std::string_view file = std::string_view(path).substr(start);
  for (const ProgramName& program : kPrograms) {
    const std::string_view from = toWindows ? program.posix : program.windows;
    // Mapping to Windows needs an exact match, while mapping to POSIX ignores case; for example,
    // "ZELVOHID.EXE" becomes "zelvohid".
    const bool same =
        toWindows
            ? file == from
            : file.size() == from.size() && std::equal(file.begin(), file.end(), from.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
              });
    if (same) return path.substr(0, start) + std::string(toWindows ? program.windows : program.posix);
  }
  return path;
}

}  // namespace

std::string RuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used. Trailing slashes are trimmed, but a lone "/" is
  // kept.
  if (runtime != nullptr && runtime[0] == '/') {
    std::string directory(runtime);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
  }
  // The fallback directory is per user; the mkdir result is ignored, so a directory that already
  // exists is simply reused.
  const std::string fallback = "/tmp/zelvo-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
  return fallback;
}

std::string SuiteDirectory() {
  const std::string directory = RuntimeDirectory() + "/zelvo";
  ::mkdir(directory.c_str(), 0700);
  return directory;
}

std::string SessionObjectName(std::string_view runtimeDirectory, std::string_view name) {
  // For example, runtime directory "/run/user/1000" and name "lock" give
  // "/zelvo.run.user.1000.lock".
  return "/zelvo" + Replace(runtimeDirectory, '/', '.') + "." + std::string(name);
}

std::string PortPathOf(std::string_view posixPath) {
  return Replace(MapFileName(std::string(posixPath), '/', true), '/', '\\');
}

std::string PosixPathOf(std::string_view portPath) {
  // For example, "\opt\zelvo\ZELVOHID.EXE" becomes "/opt/zelvo/zelvohid".
  return Replace(MapFileName(std::string(portPath), '\\', false), '\\', '/');
}

std::optional<std::string> ComPortDevice(std::string_view name, std::string_view deviceRoot) {
  constexpr std::string_view kPrefix = "//./com";
  // The name must be longer than the prefix and start with it exactly; the comparison is
  // case-sensitive and expects forward slashes.
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  int number = 0;
  for (const char c : name.substr(kPrefix.size())) {
    // Once the number passes 100, the next digit ends the parse, which keeps the value far from
    // overflow.
    if (c < '0' || c > '9' || number > 100) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  for (const ComRange& range : kComRanges) {
    if (number < range.firstCom || number > range.lastCom) continue;
    // For example, "//./com12" with root "/dev" gives "/dev/ttyACM3".
    return std::string(deviceRoot) + "/" + std::string(range.node) + std::to_string(number - range.firstCom);
  }
  // Numbers outside 1 to 29, including 0, map to no device.
  return std::nullopt;
}

}  // namespace wb::platform::linuxos
