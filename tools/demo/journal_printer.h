#pragma once
// Prints the simulated PC's journal as it happens, in a form a person reads:
// virtual time, process, and what happened. Runs of pointer moves are
// folded into one line.
#include <cstdio>
#include <string>

#include "platform/sim/sim_machine.h"

namespace wb::demo {

class JournalPrinter {
 public:
  explicit JournalPrinter(std::FILE* out) : out_(out) {}
  void Print(const platform::sim::JournalEntry& entry);
  // A line of the demo's own, stamped like the rest.
  void Note(wb::sim::VirtualTime time, const std::string& who, const std::string& text);
  void Flush();

 private:
  void Line(wb::sim::VirtualTime time, const std::string& who, const std::string& what, const std::string& text);

  std::FILE* out_;
  int pendingMoves_ = 0;
  wb::sim::VirtualTime movesFrom_ = 0;
  std::string movesWho_;
  double firstX_ = 0, firstY_ = 0, lastX_ = 0, lastY_ = 0;
};

}  // namespace wb::demo
