#include "platform/win32/win32_files.h"

#include "platform/stdio/stdio_files.h"
#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {
namespace {

constexpr DWORD kModulePathBufferChars = 320;

}  // namespace

std::unique_ptr<ByteSource> Win32Files::OpenForReading(const std::string& path) { return stdio::OpenForReading(path); }

bool Win32Files::IsWritable(const std::string& path) { return stdio::IsWritable(path); }

std::string Win32Files::ModulePath() {
  char buffer[kModulePathBufferChars] = {};
  DWORD length = ::GetModuleFileNameA(nullptr, buffer, kModulePathBufferChars);
  // On a cut path, older systems leave the buffer without its terminator.
  if (length >= kModulePathBufferChars) length = kModulePathBufferChars - 1;
  return std::string(buffer, length);
}

}  // namespace wb::platform::win32
