/*
 * Plans pen movements and measures how the pointer followed them. PenPlan builds a PenScript and
 * notes each stroke's press and lift times in script time. PointerTrack holds the desktop's moves
 * and left-button changes in the order they arrive. SamplePen replays the plan's timeline every
 * kSampleMs, starting kSettleMs after each press, and reads the track at the matching moment.
 * RegionTable folds the samples into per-region sums, worsts and means, which FormatTable lays out
 * as text.
 */
#include "tools/demo/pen_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace wb::demo {
namespace {

// Projects p onto the segment and clamps t to 0..1, so a point beyond an end is measured to that
// end; a zero-length segment uses t = 0, the distance to a. For example, p = (5, 3), a = (0, 0), b
// = (10, 0) gives t = 0.5 and distance 3.
double DistanceToSegment(Point p, Point a, Point b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double lengthSquared = dx * dx + dy * dy;
  double t = lengthSquared > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / lengthSquared : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
}

double DistanceToPath(Point p, const Polyline& path) {
  // A one-point path, a tap, is measured to its point. An empty path skips the loop and yields
  // INFINITY.
  if (path.size() == 1) return DistanceToSegment(p, path[0], path[0]);
  double nearest = INFINITY;
  for (size_t i = 1; i < path.size(); ++i) nearest = std::fmin(nearest, DistanceToSegment(p, path[i - 1], path[i]));
  return nearest;
}

}  // namespace

// Every script opens with kLeadMs of waiting, so a plan's first press comes at script time 300.
PenPlan::PenPlan() { script_.Wait(kLeadMs); }

PenPlan& PenPlan::Stroke(const std::string& region, const Polyline& points) {
  // `press` is the script time before Press is added. `points` must not be empty, since points[0]
  // is read.
  PlannedStroke stroke{region, points, script_.Now(), 0};
  script_.Press(points[0].first, points[0].second);
  if (points.size() == 1) {
    script_.Hold(kTapMs);
  } else {
    script_.Hold(kHoldMs);
    for (size_t i = 1; i < points.size(); ++i) {
      const double length = std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
      // Each segment lasts its length divided by kPixelsPerMs, truncated, plus 1. A 100 px segment
      // takes 251, and a zero-length one takes 1.
      script_.MoveTo(points[i].first, points[i].second, static_cast<BoardTime>(length / kPixelsPerMs) + 1);
    }
    script_.Hold(kHoldMs);
  }
  // Taken before Lift is added, so `lift` is the time the pen leaves the board.
  stroke.lift = script_.Now();
  script_.Lift().Wait(kGapMs);
  strokes_.push_back(std::move(stroke));
  return *this;
}

PenPlan& AddFrameAndCorners(PenPlan& plan, int screenWidth, int screenHeight, double inset) {
  // The right and bottom are counted from the last pixel, 1023 and 767. Inset 4 on 1024 x 768
  // gives a frame from (4, 4) to (1019, 763).
  const double left = inset, top = inset, right = screenWidth - 1 - inset, bottom = screenHeight - 1 - inset;
  // Nothing is let go in the bottom-right corner until the last tap: Velmora's
  // icon sits there in the tray, and under Wine the menu it opens holds the
  // pointer, which no other program can then move.
  plan.Stroke("bottom edge", {{right, bottom}, {left, bottom}})
      .Stroke("left edge", {{left, bottom}, {left, top}})
      .Stroke("top edge", {{left, top}, {right, top}})
      .Stroke("right edge", {{right, bottom}, {right, top}});
  return plan.Stroke("top-left corner", {{left, top}})
      .Stroke("top-right corner", {{right, top}})
      .Stroke("bottom-left corner", {{left, bottom}})
      .Stroke("bottom-right corner", {{right, bottom}});
}

void PointerTrack::Move(BoardTime at, Point position) {
  // A move carries the button state of the event before it; a move before any button event counts
  // as up.
  const bool down = !events_.empty() && events_.back().down;
  events_.push_back({at, position, down});
}

void PointerTrack::Button(BoardTime at, bool down) { events_.push_back({at, std::nullopt, down}); }

// Scans from the start and stops at the first event later than `at`. The last move and the last
// button state up to then decide the result, so a press with no move before it yields nothing.
std::optional<Point> PointerTrack::At(BoardTime at) const {
  std::optional<Point> position;
  bool down = false;
  for (const Event& event : events_) {
    if (event.at > at) break;
    if (event.move) position = event.move;
    down = event.down;
  }
  if (!down || !position) return std::nullopt;
  return position;
}

PenSample MakeSample(const PlannedStroke& stroke, Point pen, std::optional<Point> pointer) {
  PenSample sample{stroke.region, pen, pointer, 0};
  // Without a pointer, offPath stays 0; RegionTable leaves such samples out of the means.
  if (pointer) sample.offPath = DistanceToPath(*pointer, stroke.points);
  return sample;
}

std::vector<PenSample> SamplePen(const PenPlan& plan, const PointerTrack& pointer, BoardTime scriptStart) {
  const receiver::PenTimeline timeline = plan.Build();
  std::vector<PenSample> samples;
  for (const PlannedStroke& stroke : plan.Strokes()) {
    // For example, a press at 300 and a lift at 700 give samples at 380, 390, and so on up to 700.
    for (BoardTime t = stroke.press + kSettleMs; t <= stroke.lift; t += kSampleMs) {
      // The last stretch of a stroke ends at the lift; the pen is still there.
      const std::optional<receiver::ScreenPoint> pen = timeline.PenAt(std::min(t, stroke.lift - 1));
      if (!pen) continue;
      // The pen's time is in script time, and the pointer is read at the same moment on the
      // track's clock.
      samples.push_back(MakeSample(stroke, {pen->x, pen->y}, pointer.At(scriptStart + t)));
    }
  }
  return samples;
}

std::vector<RegionFigures> RegionTable(const std::vector<PenSample>& samples) {
  std::vector<RegionFigures> table;
  // Maps each region to its row, so rows keep the order in which regions first appear rather than
  // the map's sorted order.
  std::map<std::string, size_t> row;
  for (const PenSample& sample : samples) {
    if (!row.contains(sample.region)) {
      row[sample.region] = table.size();
      table.push_back({sample.region});
    }
    RegionFigures& figures = table[row[sample.region]];
    ++figures.samples;
    if (!sample.pointer) {
      ++figures.noPointer;
      continue;
    }
    const double offPen =
        std::hypot(sample.pointer->first - sample.pen.first, sample.pointer->second - sample.pen.second);
    figures.pathMean += sample.offPath;  // a sum until the end
    figures.pathWorst = std::fmax(figures.pathWorst, sample.offPath);
    figures.penMean += offPen;
    figures.penWorst = std::fmax(figures.penWorst, offPen);
  }
  for (RegionFigures& figures : table) {
    // A region where no sample had a pointer keeps zero means; FormatTable prints "no pointer" for
    // it instead of figures.
    const size_t followed = figures.samples - figures.noPointer;
    if (followed == 0) continue;
    figures.pathMean /= static_cast<double>(followed);
    figures.penMean /= static_cast<double>(followed);
  }
  return table;
}

std::vector<std::string> FormatTable(const std::vector<RegionFigures>& table) {
  std::vector<std::string> lines{
      "region               pen samples  no pointer   off the path: mean  worst"
      "   off the pen then: mean  worst"};
  char line[200];
  for (const RegionFigures& f : table) {
    if (f.noPointer == f.samples) {
      // A region name longer than 20 characters widens its column. snprintf cuts any line at the
      // 200-byte buffer.
      std::snprintf(line, sizeof line, "%-20s %12zu %11zu   no pointer", f.region.c_str(), f.samples, f.noPointer);
    } else {
      std::snprintf(line, sizeof line, "%-20s %12zu %11zu   %17.1f %6.1f px %21.1f %6.1f px", f.region.c_str(),
                    f.samples, f.noPointer, f.pathMean, f.pathWorst, f.penMean, f.penWorst);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace wb::demo
