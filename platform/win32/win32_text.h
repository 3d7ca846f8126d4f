#pragma once
// UTF-8 (the ports' texts) to and from UTF-16 (the W calls' texts).
#include <string>
#include <string_view>

namespace wb::platform::win32 {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace wb::platform::win32
