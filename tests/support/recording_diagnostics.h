/*
 * Records each debug line, standard-output text and message box in call order, so a test can read
 * them back and compare them. Each recorder guards its vectors with its own mutex, so recording
 * and reading from different threads do not race.
 */
#pragma once
// Recording stand-ins for the diagnostics and message-box ports: they keep
// every line and every message box so a test can compare them.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/diagnostics.h"
#include "platform/ports/user_signals.h"

namespace wb::platform::sim {

class RecordingDiagnostics final : public Diagnostics {
 public:
  void DebugLine(std::string_view text) override {
    std::lock_guard lock(mutex_);
    debugLines_.emplace_back(text);
  }
  void StandardOutput(std::string_view text) override {
    std::lock_guard lock(mutex_);
    standardOutput_.emplace_back(text);
  }
  // Returns a copy made under the lock, so the caller can inspect it while further lines are
  // recorded.
  std::vector<std::string> DebugLines() const {
    std::lock_guard lock(mutex_);
    return debugLines_;
  }
  std::vector<std::string> StandardOutputLines() const {
    std::lock_guard lock(mutex_);
    return standardOutput_;
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> debugLines_;
  std::vector<std::string> standardOutput_;
};

class RecordingNotices final : public Notices {
 public:
  struct Box {
    std::string text;
    std::string caption;
    // Defaulted equality lets a test compare whole boxes, text and caption together.
    bool operator==(const Box&) const = default;
  };

  void MessageBox(std::string_view text, std::string_view caption) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back({std::string(text), std::string(caption)});
  }
  std::vector<Box> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
};

}  // namespace wb::platform::sim
