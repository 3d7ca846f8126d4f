#pragma once
// The simulated PC's journal: everything its processes do that a person
// could see or hear, stamped with virtual time.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/kernel/kernel.h"

namespace wb::platform::sim {

using wb::sim::VirtualTime;

struct JournalEntry {
  enum class Kind {
    kDebugLine,
    kStandardOutput,
    kBeep,            // a = frequency, b = duration
    kMessageBox,      // text, detail = caption
    kMouseEvent,      // a = flags, b = dx, c = dy
    kExecutionState,  // a = flags
    kCircle,          // a = x, b = y, c = radius
    kRepaint,
    kWindowMessage,  // text = window title, a = message, b = wParam, c = lParam
  };
  VirtualTime time;
  std::string process;
  Kind kind;
  std::string text;
  std::string detail;
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
};

class Journal {
 public:
  void Add(JournalEntry entry);
  std::vector<JournalEntry> Entries() const;
  std::vector<JournalEntry> OfKind(JournalEntry::Kind kind) const;
  // Debug lines of one process (all processes when empty).
  std::vector<std::string> DebugLines(const std::string& process = {}) const;
  // Called for every entry as it is added (a demo prints them).
  void SetListener(std::function<void(const JournalEntry&)> listener);
  size_t Size() const;
  // Drops the entries kept so far; a run of many virtual hours that checks
  // entries as they come (through the listener) stays small this way.
  void Forget();

 private:
  mutable std::mutex mutex_;
  std::vector<JournalEntry> entries_;
  std::function<void(const JournalEntry&)> listener_;
};

}  // namespace wb::platform::sim
