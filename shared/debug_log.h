#pragma once
// printf-style diagnostics. The programs format every log line with sprintf
// before handing it to the debugger output; this keeps that in one place.
#include <cstdarg>
#include <string>

#include "platform/ports/diagnostics.h"

namespace wb {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

// One line to the debugger output.
void LogDebug(platform::Diagnostics& diagnostics, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace wb
