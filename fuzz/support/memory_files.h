#pragma once
// Every data file the readers ask for holds the fuzz input, served in pieces
// of a chosen size so that the readers' refills are exercised too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/support/invariant.h"
#include "platform/ports/files.h"

namespace wb::fuzz {

class MemorySource : public platform::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  size_t Read(char* buffer, size_t capacity) override {
    const size_t count = std::min({capacity, size_ - offset_, piece_});
    if (count > 0) std::memcpy(buffer, data_ + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t offset_ = 0;
};

class MemoryFiles : public platform::Files {
 public:
  MemoryFiles(const uint8_t* data, size_t size, size_t piece = 4096) : data_(data), size_(size), piece_(piece) {}
  std::unique_ptr<platform::ByteSource> OpenForReading(const std::string&) override {
    return std::make_unique<MemorySource>(data_, size_, piece_);
  }
  bool IsWritable(const std::string&) override { return true; }
  std::string ModulePath() override { return "C:\\suite\\program.exe"; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
};

// A piece size from 1 to 64 bytes, or whole reads, taken from the input's
// first byte.
inline size_t PieceSize(uint8_t selector) { return selector < 192 ? selector % 64 + 1 : 4096; }

}  // namespace wb::fuzz
