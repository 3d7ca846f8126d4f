#pragma once
// The data files read through the C library, as both systems' file ports
// read them: bytes as they stand, and the "rb+" test the tray's reader of
// refN.txt insists on. Paths are in the system's own form.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/ports/files.h"

namespace wb::platform::stdio {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(UniqueFile file) : file_(std::move(file)) {}
  size_t Read(char* buffer, size_t capacity) override { return std::fread(buffer, 1, capacity, file_.get()); }

 private:
  UniqueFile file_;
};

// Null when the file cannot be opened for reading.
inline std::unique_ptr<ByteSource> OpenForReading(const std::string& path) {
  UniqueFile file{std::fopen(path.c_str(), "rb")};
  if (!file) return nullptr;
  return std::make_unique<FileByteSource>(std::move(file));
}

inline bool IsWritable(const std::string& path) { return UniqueFile{std::fopen(path.c_str(), "rb+")} != nullptr; }

}  // namespace wb::platform::stdio
