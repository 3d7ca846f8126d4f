#pragma once
// Reading the data files beside the programs.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace wb::platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes; 0 at the end of the file.
  virtual size_t Read(char* buffer, size_t capacity) = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  // Null when the file cannot be opened for reading. The data files are read
  // as bytes: line ends are plain white space to their readers.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& path) = 0;
  // True when the file exists and may be opened for reading and writing
  // (fopen mode "rb+"), which the tray's reader of refN.txt insists on.
  virtual bool IsWritable(const std::string& path) = 0;
  // Full path of the running executable (GetModuleFileNameA), backslashes.
  virtual std::string ModulePath() = 0;
};

}  // namespace wb::platform
