/*
 * Builds data-file paths from the module's path, keeping its directory and trailing backslash.
 */
#include "datafiles/program_directory.h"

namespace wb::datafiles {

std::string FileBesideModule(std::string_view modulePath, std::string_view fileName) {
  modulePath = modulePath.substr(0, kMaxModulePath);
  const size_t lastBackslash = modulePath.rfind('\\');
  std::string path;
  // C:\app\x.exe with HW.txt gives C:\app\HW.txt; forward slashes do not split.
  if (lastBackslash != std::string_view::npos) path.assign(modulePath.substr(0, lastBackslash + 1));
  path.append(fileName);
  return path;
}

std::string ProgramFilePath(platform::Files& files, std::string_view fileName) {
  return FileBesideModule(files.ModulePath(), fileName);
}

}  // namespace wb::datafiles
