#pragma once
// The main job's figures: what the person does with the pen (strokes and
// taps, each in a region of the screen), the pointer read at each pen
// sample, and per region how far the pointer was from the pen -- or that
// there was no pointer at all, because the driver could not map the light.
// scripts/main_job.py computes the same figures for the job under Wine.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/receiver/pen_script.h"

namespace wb::demo {

using Point = std::pair<double, double>;
using Polyline = std::vector<Point>;
using receiver::BoardTime;

// A stroke as the pen script runs it; one point is a tap.
struct PlannedStroke {
  std::string region;
  Polyline points;
  BoardTime press = 0;  // times in the pen script
  BoardTime lift = 0;
};

// Strokes at an unhurried hand's pace, each pressed, held briefly, moved
// through its points, held and lifted; a tap is pressed and held.
class PenPlan {
 public:
  static constexpr double kPixelsPerMs = 0.4;
  static constexpr BoardTime kLeadMs = 300, kHoldMs = 60, kTapMs = 400, kGapMs = 300;

  PenPlan();
  PenPlan& Stroke(const std::string& region, const Polyline& points);
  const std::vector<PlannedStroke>& Strokes() const { return strokes_; }
  receiver::PenTimeline Build() const { return script_.Build(); }
  BoardTime Length() const { return script_.Now(); }

 private:
  receiver::PenScript script_;
  std::vector<PlannedStroke> strokes_;
};

// The regions of the edge job: a frame `inset` pixels inside the screen's
// border, one stroke per edge, then a tap on each corner, as far inside.
PenPlan& AddFrameAndCorners(PenPlan& plan, int screenWidth, int screenHeight, double inset);

// The pointer as the desktop saw it: every move and left-button change.
class PointerTrack {
 public:
  void Move(BoardTime at, Point position);
  void Button(BoardTime at, bool down);
  // The pointer at `at` if the left button is down then (events at `at` count).
  std::optional<Point> At(BoardTime at) const;

 private:
  struct Event {
    BoardTime at;
    std::optional<Point> move;
    bool down;
  };
  std::vector<Event> events_;  // in time order
};

// A pen sample: where the pen was and the pointer then, if there was one.
struct PenSample {
  std::string region;
  Point pen;
  std::optional<Point> pointer;
  double offPath = 0;  // the pointer's distance from the stroke's path
};

// Samples are taken every kSampleMs while the pen is down, from kSettleMs
// after each press: the driver acts from the pen's second light sample on
// and the pointer follows one report later.
constexpr BoardTime kSampleMs = 10;
constexpr BoardTime kSettleMs = 80;

PenSample MakeSample(const PlannedStroke& stroke, Point pen, std::optional<Point> pointer);
// The plan's samples, the pen script having started at `scriptStart` on the
// pointer track's clock.
std::vector<PenSample> SamplePen(const PenPlan& plan, const PointerTrack& pointer, BoardTime scriptStart);

struct RegionFigures {
  std::string region;
  size_t samples = 0;
  size_t noPointer = 0;                // pen samples the pointer did not follow (left button up)
  double pathMean = 0, pathWorst = 0;  // over the samples with a pointer
  double penMean = 0, penWorst = 0;    // from the pen at that moment
};

// Regions in the order they first appear.
std::vector<RegionFigures> RegionTable(const std::vector<PenSample>& samples);
// The table as text lines, a header first.
std::vector<std::string> FormatTable(const std::vector<RegionFigures>& table);

}  // namespace wb::demo
