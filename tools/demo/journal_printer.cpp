/*
 * Prints a simulated journal as one timestamped line per entry, showing who produced it and what
 * kind of entry it is. Runs of absolute pointer moves are merged into a single line. Print only
 * records such a move: its start time, its process, and its first and latest position. Any other
 * entry, and Note, first calls Flush, which writes the merged line, so lines stay in time order.
 * Absolute units from 0 to 65535 are shown as pixels of a 1024 x 768 screen. The stream is flushed
 * after each printed line or batch.
 */
#include "tools/demo/journal_printer.h"

#include "platform/ports/pointer.h"

namespace wb::demo {
namespace {

using Kind = platform::sim::JournalEntry::Kind;

constexpr size_t kLongestText = 96;

// One line per log line: line ends become " / ", long hex dumps are cut.
std::string Readable(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      // A second line end in a row finds the line already ending in a space, so blank lines do not
      // add extra separators.
      if (!line.empty() && line.back() != ' ') line += " / ";
    } else {
      line += c;
    }
  }
  while (line.size() >= 3 && line.compare(line.size() - 3, 3, " / ") == 0) line.resize(line.size() - 3);
  if (line.size() > kLongestText) line = line.substr(0, kLongestText) + " ...";
  return line;
}

// 65535 maps to exactly 1024 and 32768 to about 512.0. The vertical scale uses 768.
double PixelX(int64_t dx) { return static_cast<double>(dx) * 1024.0 / 65535.0; }
double PixelY(int64_t dy) { return static_cast<double>(dy) * 768.0 / 65535.0; }

}  // namespace

void JournalPrinter::Line(wb::sim::VirtualTime time, const std::string& who, const std::string& what,
                          const std::string& text) {
  std::fprintf(out_, "[%7.3f s] %-9s %-8s %s\n", static_cast<double>(time) / 1000.0, who.c_str(), what.c_str(),
               text.c_str());
}

// A single move shows only where it went; several show their count with their first and last
// positions. Both are stamped with the time of the first move.
void JournalPrinter::Flush() {
  if (pendingMoves_ == 0) return;
  char text[160];
  if (pendingMoves_ == 1) {
    std::snprintf(text, sizeof text, "move to (%.0f, %.0f)", lastX_, lastY_);
  } else {
    std::snprintf(text, sizeof text, "%d moves, (%.0f, %.0f) -> (%.0f, %.0f)", pendingMoves_, firstX_, firstY_, lastX_,
                  lastY_);
  }
  Line(movesFrom_, movesWho_, "pointer", text);
  pendingMoves_ = 0;
  std::fflush(out_);
}

void JournalPrinter::Note(wb::sim::VirtualTime time, const std::string& who, const std::string& text) {
  Flush();
  Line(time, who, "status", text);
}

void JournalPrinter::Print(const platform::sim::JournalEntry& entry) {
  // Only this exact flag combination is merged. Button events, and moves with other flags, fall
  // through to the switch below.
  if (entry.kind == Kind::kMouseEvent && entry.a == (platform::kMouseMove | platform::kMouseAbsolute)) {
    if (pendingMoves_ == 0) {
      movesFrom_ = entry.time;
      movesWho_ = entry.process;
      firstX_ = PixelX(entry.b);
      firstY_ = PixelY(entry.c);
    }
    lastX_ = PixelX(entry.b);
    lastY_ = PixelY(entry.c);
    ++pendingMoves_;
    return;
  }
  Flush();
  char text[200];
  switch (entry.kind) {
    case Kind::kDebugLine: Line(entry.time, entry.process, "log", Readable(entry.text)); break;
    case Kind::kStandardOutput: Line(entry.time, entry.process, "stdout", Readable(entry.text)); break;
    case Kind::kBeep:
      std::snprintf(text, sizeof text, "%lld Hz, %lld ms", static_cast<long long>(entry.a),
                    static_cast<long long>(entry.b));
      Line(entry.time, entry.process, "beep", text);
      break;
    case Kind::kMessageBox: Line(entry.time, entry.process, "box", entry.detail + ": " + entry.text); break;
    case Kind::kMouseEvent: {
      const char* button = "button";
      switch (entry.a) {
        case platform::kMouseLeftDown: button = "left button down"; break;
        case platform::kMouseLeftUp: button = "left button up"; break;
        case platform::kMouseRightDown: button = "right button down"; break;
        case platform::kMouseRightUp: button = "right button up"; break;
        default: break;
      }
      Line(entry.time, entry.process, "pointer", button);
      break;
    }
    case Kind::kExecutionState: break;  // keeps the system awake; not worth a line
    case Kind::kCircle:
      std::snprintf(text, sizeof text, "%s dot at (%lld, %lld)", entry.detail == "0" ? "black" : "green",
                    static_cast<long long>(entry.a), static_cast<long long>(entry.b));
      Line(entry.time, entry.process, "screen", text);
      break;
    case Kind::kRepaint: Line(entry.time, entry.process, "screen", "repaint (dots wiped)"); break;
    case Kind::kWindowMessage:
      // A nonzero c marks the message as carrying a target position (b, c); otherwise b is printed
      // as a plain code.
      if (entry.c != 0) {
        std::snprintf(text, sizeof text, "%lld to \"%s\": show target (%lld, %lld)", static_cast<long long>(entry.a),
                      entry.text.c_str(), static_cast<long long>(entry.b), static_cast<long long>(entry.c));
      } else {
        std::snprintf(text, sizeof text, "%lld to \"%s\": code %lld", static_cast<long long>(entry.a),
                      entry.text.c_str(), static_cast<long long>(entry.b));
      }
      Line(entry.time, entry.process, "message", text);
      break;
  }
  std::fflush(out_);
}

}  // namespace wb::demo
