#pragma once
// The machine-wide Run key, HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows\CurrentVersion\Run", whose string values
// name programs the system starts at log-on. Texts are UTF-8 here; the Win32 backend converts to and from
// the registry's wide strings.
#include <optional>
#include <string>
#include <string_view>

namespace wb::platform {

// How writing a Run value ended. A standard user may read HKLM but not
// open it for writing, which is not the same failure as a refused value.
enum class RunValueWrite {
  kWritten,
  kKeyNotWritable,   // RegOpenKeyExW with KEY_SET_VALUE failed: nothing written
  kValueNotWritten,  // the key opened, RegSetValueExW failed
};

class Registry {
 public:
  virtual ~Registry() = default;
  // The REG_SZ value's text (without its terminating zero). nullopt when the
  // key cannot be opened for querying, the value is missing, is not a string
  // or is longer than 260 characters (the 522-byte buffer it is read into).
  virtual std::optional<std::string> ReadRunValue(std::string_view name) = 0;
  // Sets the value to `text` as REG_SZ, with its terminating zero.
  virtual RunValueWrite WriteRunValue(std::string_view name, std::string_view text) = 0;
};

}  // namespace wb::platform
