#pragma once
// printf-style diagnostics. The programs format every log line with sprintf
// before handing it to the debugger output; this keeps that in one place.
#include <cstdarg>
#include <string>

#include "platform/ports/diagnostics.h"

// The Windows build formats with MinGW's C99 printf (__USE_MINGW_ANSI_STDIO),
// so the compiler must check formats against that one, not msvcrt's.
#if defined(__MINGW32__) && !defined(__clang__)
#define WB_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define WB_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif

namespace wb {

std::string FormatText(const char* format, ...) WB_PRINTF_FORMAT(1, 2);
std::string FormatTextV(const char* format, va_list args);

// One line to the debugger output.
void LogDebug(platform::Diagnostics& diagnostics, const char* format, ...) WB_PRINTF_FORMAT(2, 3);

}  // namespace wb
