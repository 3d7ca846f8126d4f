#include "platform/win32/win32_files.h"

#include <cstdio>

#include "platform/win32/win32_api.h"

namespace wb::platform::win32 {
namespace {

constexpr DWORD kModulePathBufferChars = 320;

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

}  // namespace

std::unique_ptr<ByteSource> Win32Files::OpenForReading(const std::string& path) {
  UniqueFile file{std::fopen(path.c_str(), "rb")};
  if (!file) return nullptr;
  return std::make_unique<FileByteSource>(std::move(file));
}

bool Win32Files::IsWritable(const std::string& path) { return UniqueFile{std::fopen(path.c_str(), "rb+")} != nullptr; }

std::string Win32Files::ModulePath() {
  char buffer[kModulePathBufferChars] = {};
  DWORD length = ::GetModuleFileNameA(nullptr, buffer, kModulePathBufferChars);
  // On a cut path, older systems leave the buffer without its terminator.
  if (length >= kModulePathBufferChars) length = kModulePathBufferChars - 1;
  return std::string(buffer, length);
}

}  // namespace wb::platform::win32
