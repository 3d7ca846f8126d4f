#pragma once
// hid.dll's declarations. MinGW's hidsdi.h and hidpi.h lack the C linkage
// wrapper, so C++ would look for mangled names that libhid does not export.
#include "platform/win32/win32_api.h"

extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
