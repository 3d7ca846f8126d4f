/*
 * Keeps an in-memory table that maps each path to a factory, which builds a fresh ByteSource on
 * every open, and to a writable flag. OpenForReading looks the path up under mutex_, runs the
 * factory outside the lock and wraps the result in a CountingSource. That wrapper adds bytes read
 * and the final close to the path's Counters. Counters are shared pointers kept apart from the
 * table, so an open reader keeps counting after RemoveFile, and UsageOf still reports the path.
 */
#include "platform/sim/sim_files.h"

#include <algorithm>
#include <cstring>

namespace wb::platform::sim {

MemorySource::MemorySource(std::shared_ptr<const std::string> content) : content_(std::move(content)) {}

size_t MemorySource::Read(char* buffer, size_t capacity) {
  // Each read continues where the last one stopped and returns 0 at the end. The shared content is
  // const, so separate opens of one file never disturb each other.
  const size_t count = std::min(capacity, content_->size() - position_);
  std::memcpy(buffer, content_->data() + position_, count);
  position_ += count;
  return count;
}

PatternSource::PatternSource(std::string prefix, std::string pattern, uint64_t totalSize)
    : prefix_(std::move(prefix)),
      pattern_(pattern.empty() ? std::string(1, ' ') : std::move(pattern)),
      totalSize_(totalSize) {}

size_t PatternSource::Read(char* buffer, size_t capacity) {
  size_t count = 0;
  while (count < capacity && position_ < totalSize_) {
    // Example: prefix "AB", pattern "xyz" and total 7 give A, B, x, y, z, x, y; positions past the
    // prefix index the pattern modulo its length.
    buffer[count++] =
        position_ < prefix_.size() ? prefix_[position_] : pattern_[(position_ - prefix_.size()) % pattern_.size()];
    ++position_;
  }
  return count;
}

struct SimFiles::Counters {
  std::mutex mutex;
  Usage usage;
};

// Wraps a source to count what the reader takes and when it closes.
class SimFiles::CountingSource final : public ByteSource {
 public:
  CountingSource(std::unique_ptr<ByteSource> inner, std::shared_ptr<Counters> counters)
      : inner_(std::move(inner)), counters_(std::move(counters)) {}
  // Destroying the source is what counts as a close, so a reader that never frees it leaves opens
  // above closes.
  ~CountingSource() override {
    std::lock_guard lock(counters_->mutex);
    ++counters_->usage.closes;
  }
  size_t Read(char* buffer, size_t capacity) override {
    const size_t count = inner_->Read(buffer, capacity);
    std::lock_guard lock(counters_->mutex);
    counters_->usage.bytesRead += count;
    return count;
  }

 private:
  std::unique_ptr<ByteSource> inner_;
  std::shared_ptr<Counters> counters_;
};

void SimFiles::SetModulePath(std::string path) {
  std::lock_guard lock(mutex_);
  modulePath_ = std::move(path);
}

void SimFiles::AddFile(const std::string& path, std::string bytes) {
  // The bytes are held once and shared by every MemorySource this factory makes.
  auto content = std::make_shared<const std::string>(std::move(bytes));
  AddGeneratedFile(path, [content] { return std::make_unique<MemorySource>(content); });
}

void SimFiles::AddGeneratedFile(const std::string& path, SourceFactory factory) {
  std::lock_guard lock(mutex_);
  // Adding an existing path replaces its factory and makes it writable again, while its usage
  // counters carry on.
  files_[path] = Entry{std::move(factory), true};
}

void SimFiles::RemoveFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void SimFiles::SetWritable(const std::string& path, bool writable) {
  std::lock_guard lock(mutex_);
  if (auto found = files_.find(path); found != files_.end()) found->second.writable = writable;
}

SimFiles::Usage SimFiles::UsageOf(const std::string& path) const {
  std::shared_ptr<Counters> counters;
  {
    std::lock_guard lock(mutex_);
    auto found = usage_.find(path);
    if (found == usage_.end()) return {};
    counters = found->second;
  }
  std::lock_guard lock(counters->mutex);
  return counters->usage;
}

std::shared_ptr<SimFiles::Counters> SimFiles::CountersOf(const std::string& path) {
  // Called with mutex_ held. It creates a path's counters on the first open that finds the file
  // and reuses them afterwards.
  auto& counters = usage_[path];
  if (!counters) counters = std::make_shared<Counters>();
  return counters;
}

std::unique_ptr<ByteSource> SimFiles::OpenForReading(const std::string& path) {
  SourceFactory factory;
  std::shared_ptr<Counters> counters;
  {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) return nullptr;
    factory = found->second.open;
    counters = CountersOf(path);
  }
  // The factory runs outside mutex_, so it may take its time or use this table. A null source
  // returns before opens is counted, although the path's counters already exist.
  auto source = factory();
  if (!source) return nullptr;
  {
    std::lock_guard lock(counters->mutex);
    ++counters->usage.opens;
  }
  return std::make_unique<CountingSource>(std::move(source), std::move(counters));
}

bool SimFiles::IsWritable(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = files_.find(path);
  return found != files_.end() && found->second.writable;
}

std::string SimFiles::ModulePath() {
  std::lock_guard lock(mutex_);
  return modulePath_;
}

}  // namespace wb::platform::sim
