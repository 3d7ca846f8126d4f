/*
 * Builds pen timelines and reads them from text. PenScript keeps a cursor time, a pen-down flag
 * and a position. Each action either moves the cursor, appending a stroke when the pen is down, or
 * changes the pen without time passing. Build stamps the end time and any resting position.
 * ParsePenScript checks each line's action and number count against a table, then calls the
 * matching builder, stopping at the first bad line. PenAt answers queries by binary search,
 * because stroke starts only ever increase.
 */
#include "sim/receiver/pen_script.h"

#include <algorithm>
#include <sstream>

namespace wb::receiver {

std::vector<ScreenPoint> TargetPositions(int refNx, int refNy, int sideSpace, int screenWidth, int screenHeight) {
  std::vector<ScreenPoint> targets;
  // Fewer than two per axis would divide by zero in (count - 1), and a sideSpace of 0 would divide
  // by zero in the margin, so these give no targets.
  if (refNx < 2 || refNy < 2 || sideSpace < 1) return targets;
  const auto positions = [sideSpace](int count, int size) {
    // Integer maths throughout. For example, 3 columns on 1024 with sideSpace 2 give margin
    // (1024/3)/2 = 170 and a span of 684, which puts columns at 170, 512 and 854.
    const int margin = (size / count) / sideSpace;
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(margin + (size - 2 * margin) * i / (count - 1));
    return out;
  };
  const std::vector<int> columns = positions(refNx, screenWidth);
  const std::vector<int> rows = positions(refNy, screenHeight);
  // Rows form the outer loop, so the targets run left to right across the top row first.
  for (int row : rows)
    for (int column : columns) targets.push_back({static_cast<double>(column), static_cast<double>(row)});
  return targets;
}

std::optional<ScreenPoint> PenTimeline::PenAt(BoardTime t) const {
  // The stroke just before the first one starting after t is the only stroke that can contain t.
  const auto after = std::upper_bound(strokes.begin(), strokes.end(), t,
                                      [](BoardTime time, const PenStroke& s) { return time < s.start; });
  if (after != strokes.begin()) {
    const PenStroke& s = *std::prev(after);
    // A stroke's end is exclusive. Strokes are only appended for ms > 0, so the division below
    // never has a zero divisor.
    if (t < s.end) {
      // Example: a stroke from 100 to 300 ms going from (0,0) to (200,0) gives, at t = 150, f =
      // 0.25 and x = 50.
      const double f = static_cast<double>(t - s.start) / static_cast<double>(s.end - s.start);
      return ScreenPoint{s.from.x + (s.to.x - s.from.x) * f, s.from.y + (s.to.y - s.from.y) * f};
    }
  }
  // Between strokes, or before the end, the pen is up. After the end, a pen left down stays at its
  // last position indefinitely.
  if (t >= end && penAtEnd) return penAtEnd;
  return std::nullopt;
}

PenScript& PenScript::Screen(int width, int height) {
  screenWidth_ = width;
  screenHeight_ = height;
  return *this;
}

// Time passes with the pen as it is: a stretch of stroke when it is down.
void PenScript::Advance(BoardTime ms) {
  if (ms == 0) return;
  // A pen held still is recorded as a stroke from its position to that same position.
  if (down_) timeline_.strokes.push_back({now_, now_ + ms, position_, position_});
  now_ += ms;
}

PenScript& PenScript::Wait(BoardTime ms) {
  // Wait lifts first, so the waited time never counts as pen-down.
  Lift();
  Advance(ms);
  return *this;
}

PenScript& PenScript::Press(double x, double y) {
  // A press takes no time and records nothing itself. A Press followed directly by Lift leaves no
  // trace in the timeline.
  down_ = true;
  position_ = {x, y};
  return *this;
}

PenScript& PenScript::MoveTo(double x, double y, BoardTime ms) {
  const ScreenPoint target{x, y};
  // With the pen up, time still passes and the position still changes, but no stroke is recorded.
  // A zero-time move jumps to the target.
  if (down_ && ms > 0) timeline_.strokes.push_back({now_, now_ + ms, position_, target});
  now_ += ms;
  position_ = target;
  return *this;
}

PenScript& PenScript::Hold(BoardTime ms) {
  Advance(ms);
  return *this;
}

PenScript& PenScript::Lift() {
  down_ = false;
  return *this;
}

PenScript& PenScript::Tap(double x, double y, BoardTime downMs) { return Press(x, y).Hold(downMs).Lift(); }

PenScript& PenScript::ThreeFlash(double x, double y, BoardTime flashMs, BoardTime gapMs) {
  for (int flash = 0; flash < 3; ++flash) {
    Press(x, y).Hold(flashMs).Lift();
    // Three flashes have only two gaps between them. With the defaults this takes 3*25 + 2*25 =
    // 125 ms.
    if (flash < 2) Wait(gapMs);
  }
  return *this;
}

PenScript& PenScript::TouchTargets(int refNx, int refNy, int sideSpace, BoardTime dwellMs, BoardTime gapMs) {
  for (const ScreenPoint& target : TargetPositions(refNx, refNy, sideSpace, screenWidth_, screenHeight_)) {
    // Wait lifts the pen after each dwell. A 2 x 2 layout with the defaults takes 4 * 1600 = 6400
    // ms.
    Press(target.x, target.y).Hold(dwellMs).Wait(gapMs);
  }
  return *this;
}

PenScript& PenScript::StrayLight(double x, double y) {
  // The stray light is stamped at the cursor and takes no time.
  timeline_.strayLight.push_back({now_, {x, y}});
  return *this;
}

PenScript& PenScript::Unplug() {
  // Only the first Unplug is kept.
  if (!timeline_.unplugAt) timeline_.unplugAt = now_;
  return *this;
}

// The pen is lifted at 700 ms, so the timeline has no penAtEnd.
PenTimeline TouchOnTarget(double x, double y) { return PenScript().Wait(300).Press(x, y).Hold(400).Lift().Build(); }

PenTimeline PenScript::Build() const {
  PenTimeline timeline = timeline_;
  timeline.end = now_;
  if (down_) timeline.penAtEnd = position_;
  return timeline;
}

namespace {

// Reads the numbers of one line: `required` of them, then up to `optional`
// more; anything else on the line is an error.
bool ReadNumbers(std::istringstream& in, size_t required, size_t optional, std::vector<double>& out) {
  double value = 0;
  // Reading stops after required + optional numbers, or at the first token that is not a number.
  while (out.size() < required + optional && in >> value) {
    // Written so that NaN also fails. Keeping values within 0 to 1e9 keeps the later casts to
    // BoardTime and int in range.
    if (!(value >= 0 && value <= 1e9)) return false;
    out.push_back(value);
  }
  if (out.size() < required) return false;
  // This clears the failbit from a failed number read, so the check below can still see a leftover
  // word.
  in.clear();
  std::string rest;
  // Succeeds only if nothing but whitespace remains. For example, "tap 1 2 3 4" reads three
  // numbers, "4" is left over, and the line fails.
  return !(in >> rest);
}

}  // namespace

ParsedScript ParsePenScript(const std::string& text) {
  PenScript script;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    // Everything from the first '#' on is dropped, and a line left blank is skipped.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string action;
    if (!(in >> action)) continue;

    struct Shape {
      const char* name;
      size_t required;
      size_t optional;
    };
    // The counts must match the argument indices used below, including the optional ones that fall
    // back to defaults in ms.
    static constexpr Shape kShapes[] = {
        {"screen", 2, 0}, {"wait", 1, 0},  {"press", 2, 0},   {"move", 3, 0},  {"hold", 1, 0},   {"lift", 0, 0},
        {"tap", 2, 1},    {"flash", 2, 2}, {"targets", 3, 2}, {"stray", 2, 0}, {"unplug", 0, 0},
    };
    const auto shape =
        std::find_if(std::begin(kShapes), std::end(kShapes), [&](const Shape& s) { return action == s.name; });
    if (shape == std::end(kShapes)) {
      return {std::nullopt, "line " + std::to_string(lineNumber) + ": unknown action '" + action + "'"};
    }
    std::vector<double> n;
    if (!ReadNumbers(in, shape->required, shape->optional, n)) {
      return {std::nullopt, "line " + std::to_string(lineNumber) + ": '" + action + "' takes " +
                                std::to_string(shape->required) + " to " +
                                std::to_string(shape->required + shape->optional) + " non-negative numbers"};
    }
    // Fractions are truncated toward zero when cast to BoardTime.
    const auto ms = [&](size_t i, BoardTime fallback) {
      return i < n.size() ? static_cast<BoardTime>(n[i]) : fallback;
    };
    // Only called with indices under the action's required count, so n[i] always exists.
    const auto count = [&](size_t i) { return static_cast<int>(n[i]); };

    if (action == "screen")
      script.Screen(count(0), count(1));
    else if (action == "wait")
      script.Wait(ms(0, 0));
    else if (action == "press")
      script.Press(n[0], n[1]);
    else if (action == "move")
      script.MoveTo(n[0], n[1], ms(2, 0));
    else if (action == "hold")
      script.Hold(ms(0, 0));
    else if (action == "lift")
      script.Lift();
    else if (action == "tap")
      script.Tap(n[0], n[1], ms(2, 100));
    else if (action == "flash")
      script.ThreeFlash(n[0], n[1], ms(2, 25), ms(3, 25));
    else if (action == "targets") {
      // This is checked here because TargetPositions would silently return no targets. Truncation
      // counts too: "targets 1.9 2 1" has 1 column and fails.
      if (count(0) < 2 || count(1) < 2 || count(2) < 1) {
        return {std::nullopt, "line " + std::to_string(lineNumber) +
                                  ": 'targets' needs at least 2 x 2 targets and a sideSpace of 1 or more"};
      }
      script.TouchTargets(count(0), count(1), count(2), ms(3, 800), ms(4, 800));
    } else if (action == "stray")
      script.StrayLight(n[0], n[1]);
    else if (action == "unplug")
      script.Unplug();
  }
  // Text with no actions yields a timeline with end 0 and no strokes.
  return {script.Build(), ""};
}

}  // namespace wb::receiver
