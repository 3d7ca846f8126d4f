#pragma once
// The Files port over an in-memory file table. Every opened file is counted
// (opens, closes, bytes handed out), so a test can tell how much of a file a
// reader consumed and that it let go of it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ports/files.h"

namespace wb::platform::sim {

// Bytes held in memory; shared, so every open sees the same content.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::shared_ptr<const std::string> content);
  size_t Read(char* buffer, size_t capacity) override;

 private:
  std::shared_ptr<const std::string> content_;
  size_t position_ = 0;
};

// `prefix`, then `pattern` repeated until `totalSize` bytes in all, made up
// as they are read: a file of gigabytes costs no memory.
class PatternSource final : public ByteSource {
 public:
  PatternSource(std::string prefix, std::string pattern, uint64_t totalSize);
  size_t Read(char* buffer, size_t capacity) override;

 private:
  std::string prefix_;
  std::string pattern_;
  uint64_t totalSize_;
  uint64_t position_ = 0;
};

class SimFiles final : public Files {
 public:
  using SourceFactory = std::function<std::unique_ptr<ByteSource>()>;

  struct Usage {
    int opens = 0;
    int closes = 0;
    uint64_t bytesRead = 0;
  };

  // Paths match exactly, as the programs build them (backslashes included).
  void SetModulePath(std::string path);
  void AddFile(const std::string& path, std::string bytes);
  // Each open asks the factory for a fresh source.
  void AddGeneratedFile(const std::string& path, SourceFactory factory);
  void RemoveFile(const std::string& path);
  // Files are writable by default; a read-only file still opens for reading.
  void SetWritable(const std::string& path, bool writable);
  Usage UsageOf(const std::string& path) const;

  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override;
  bool IsWritable(const std::string& path) override;
  std::string ModulePath() override;

 private:
  struct Entry {
    SourceFactory open;
    bool writable = true;
  };
  struct Counters;
  class CountingSource;

  std::shared_ptr<Counters> CountersOf(const std::string& path);

  mutable std::mutex mutex_;
  std::string modulePath_ = "C:\\Program Files\\Whiteboard\\program.exe";
  std::map<std::string, Entry> files_;
  std::map<std::string, std::shared_ptr<Counters>> usage_;
};

}  // namespace wb::platform::sim
