/*
 * Reads and writes one string value under the machine-wide Run key, converting between the ports'
 * UTF-8 and the W calls' UTF-16. Each call opens the key itself with only the access it needs,
 * query for reading and set for writing, and closes it on return. A key that will not open shows
 * as nullopt or kKeyNotWritable. Reading refuses any value that is not REG_SZ or is longer than
 * 260 characters.
 */
#include "platform/win32/win32_registry.h"

#include <cwchar>
#include <vector>

#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_text.h"

namespace wb::platform::win32 {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// 260 characters and their terminating zero, in UTF-16.
constexpr DWORD kValueBufferBytes = 522;

UniqueRegistryKey OpenRunKey(REGSAM access) {
  HKEY key = nullptr;
  // Every error code, whether access is denied or the key is missing, becomes the same empty key.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, access, &key) != ERROR_SUCCESS) return {};
  return UniqueRegistryKey(key);
}

}  // namespace

std::optional<std::string> Win32Registry::ReadRunValue(std::string_view name) {
  const UniqueRegistryKey key = OpenRunKey(KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  // One spare character, so that a value stored without its zero still ends in one.
  wchar_t buffer[kValueBufferBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  // size goes in as the buffer's capacity in bytes and comes back as the bytes stored, which then
  // bounds the wcsnlen scan.
  DWORD size = kValueBufferBytes;
  const std::wstring valueName = Utf8ToWide(name);
  if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;  // missing, or longer than the buffer (ERROR_MORE_DATA)
  }
  if (type != REG_SZ) return std::nullopt;
  // wcsnlen stops at the first zero, so a stored terminator is dropped. For example, "C:\a.exe"
  // stored with its zero is 18 bytes, which is 9 units, and 8 characters are kept.
  return WideToUtf8(std::wstring_view(buffer, ::wcsnlen(buffer, size / sizeof(wchar_t))));
}

RunValueWrite Win32Registry::WriteRunValue(std::string_view name, std::string_view text) {
  const UniqueRegistryKey key = OpenRunKey(KEY_SET_VALUE);
  if (!key) return RunValueWrite::kKeyNotWritable;
  const std::wstring valueName = Utf8ToWide(name);
  const std::wstring data = Utf8ToWide(text);
  // Sizes are in UTF-16 units, so "abc" goes out as 4 units, or 8 bytes.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the terminating zero
  if (::RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes) !=
      ERROR_SUCCESS) {
    return RunValueWrite::kValueNotWritten;
  }
  return RunValueWrite::kWritten;
}

}  // namespace wb::platform::win32
