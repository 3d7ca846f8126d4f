#pragma once
// Data files beside the programs, read through the C runtime.
#include "platform/ports/files.h"

namespace wb::platform::win32 {

class Win32Files final : public Files {
 public:
  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override;
  bool IsWritable(const std::string& path) override;
  // The programs read their module path into a 320-character buffer; a
  // longer path comes back cut to 319 characters, as it does for them.
  std::string ModulePath() override;
};

}  // namespace wb::platform::win32
