/*
 * Builds printf-style text into a std::string, measuring the length with a copy of the argument
 * list before writing. FormatText and LogDebug both go through FormatTextV, and LogDebug passes
 * the result to the diagnostics port as one line.
 */
#include "shared/debug_log.h"

#include <cstdio>

namespace wb {

std::string FormatTextV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  // The size plus one leaves room for the null that std::string keeps after its last character.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

void LogDebug(platform::Diagnostics& diagnostics, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  diagnostics.DebugLine(text);
}

}  // namespace wb
