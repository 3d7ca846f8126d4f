#pragma once
// Where the programs find their data files: beside their own executable.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ports/files.h"

namespace wb::datafiles {

// The programs ask for their module path with a buffer of this many
// characters; a longer path arrives cut to it.
constexpr size_t kMaxModulePath = 320;

// `modulePath` (cut to kMaxModulePath) up to its last backslash, then
// `fileName`. A path without a backslash gives the bare file name.
std::string FileBesideModule(std::string_view modulePath, std::string_view fileName);

// The same for the running executable.
std::string ProgramFilePath(platform::Files& files, std::string_view fileName);

}  // namespace wb::datafiles
