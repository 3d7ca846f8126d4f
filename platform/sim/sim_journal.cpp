/*
 * Keeps an append-only list of journal entries behind one mutex and hands out copies of it. Add
 * stores an entry and then passes it to the listener set by SetListener. Forget empties the list
 * but keeps the listener.
 */
#include "platform/sim/sim_journal.h"

namespace wb::platform::sim {

void Journal::Add(JournalEntry entry) {
  std::function<void(const JournalEntry&)> listener;
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    listener = listener_;
  }
  // The listener runs after the lock is released, so it may read the journal back (Size, Entries)
  // without deadlocking on mutex_.
  if (listener) listener(entry);
}

std::vector<JournalEntry> Journal::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<JournalEntry> Journal::OfKind(JournalEntry::Kind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> matching;
  for (const JournalEntry& entry : entries_) {
    if (entry.kind == kind) matching.push_back(entry);
  }
  return matching;
}

std::vector<std::string> Journal::DebugLines(const std::string& process) const {
  std::vector<std::string> lines;
  for (const JournalEntry& entry : OfKind(JournalEntry::Kind::kDebugLine)) {
    // OfKind locks and returns a copy, so this filter runs unlocked; an empty process name keeps
    // every debug line.
    if (process.empty() || entry.process == process) lines.push_back(entry.text);
  }
  return lines;
}

void Journal::SetListener(std::function<void(const JournalEntry&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

size_t Journal::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Journal::Forget() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  entries_.shrink_to_fit();
}

}  // namespace wb::platform::sim
