#pragma once
// The suite's version for the resource scripts. CMake passes its parts
// (from the VERSION file) to windres as WB_VERSION_MAJOR, _MINOR and _PATCH.
#define WB_VERSION_STRINGIFY_(x) #x
#define WB_VERSION_STRINGIFY(x) WB_VERSION_STRINGIFY_(x)
#define WB_VERSION_NUMBERS WB_VERSION_MAJOR, WB_VERSION_MINOR, WB_VERSION_PATCH, 0
#define WB_VERSION_TEXT                  \
  WB_VERSION_STRINGIFY(WB_VERSION_MAJOR) \
  "." WB_VERSION_STRINGIFY(WB_VERSION_MINOR) "." WB_VERSION_STRINGIFY(WB_VERSION_PATCH) ".0"
