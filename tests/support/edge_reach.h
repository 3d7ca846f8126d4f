#pragma once
// Reach at every edge: after a calibration through the driver's own run, the
// pen touches points 2 px inside each edge of the screen (every 32 px along
// it), the four corners 2 px in, and an interior lattice; each touch gives
// the distance from the pen to where the pointer went down, or none when the
// driver moved no pointer. The same measurement serves both drivers.
#include <cmath>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/pointer.h"
#include "sim/receiver/camera_model.h"
#include "sim/receiver/pen_script.h"
#include "tests/support/driver_sim_fixture.h"

namespace wb::drivers::testing {

enum class ScreenRegion { kLeftEdge, kRightEdge, kTopEdge, kBottomEdge, kCorners, kInterior };
constexpr int kScreenRegions = 6;
const char* RegionName(ScreenRegion region);

struct ReachPoint {
  double x = 0;
  double y = 0;
  ScreenRegion region = ScreenRegion::kInterior;
};

// How far inside the border the edge points lie, and their spacing along it.
constexpr double kEdgeInsetPx = 2;
constexpr double kEdgeSpacingPx = 32;

// The edge points (the ends of each edge stop 32 px short of the corners,
// which are points of their own), the corners and an interior lattice every
// 128 px, on a screen of this size.
std::vector<ReachPoint> ReachPoints(double width, double height);

// The distances of one region's touches, and the touches that moved no pointer.
struct RegionReach {
  std::vector<double> distances;
  std::vector<double> pointerInsets;   // along an edge: the pointer's distance from it
  std::vector<std::string> unreached;  // "(x, y)" of each
  double Mean() const;
  double P95() const;
  double Worst() const;
};

struct ReachFigures {
  RegionReach regions[kScreenRegions];
  RegionReach& operator[](ScreenRegion region) { return regions[static_cast<int>(region)]; }
  const RegionReach& operator[](ScreenRegion region) const { return regions[static_cast<int>(region)]; }
  // One markdown row per region: name | mean | p95 | worst | pointer's
  // inset from the edge (mean, range) | unreached.
  std::string Table(const std::string& label) const;
};

// A driver fixture that calibrates through the driver's run and then touches
// every reach point. `SetPenScript` hands a pen script to the test's board.
template <class DriverFixture>
class EdgeReach : public DriverFixture {
 protected:
  // The calibration screen: a person touches each target as it appears.
  void TouchTargetsAsTheyAppear() {
    this->DriverSim::OpenCalibrationWindow([this](const Report& report) {
      if (report.lParam == 0) return;  // a code, not a target
      SetPenScript(receiver::TouchOnTarget(static_cast<double>(report.wParam), static_cast<double>(report.lParam)));
    });
  }

  // Touches each point in turn: press, hold, lift, a pause.
  ReachFigures TouchEveryPoint(const std::vector<ReachPoint>& points, double width, double height) {
    ReachFigures figures;
    for (const ReachPoint& point : points) {
      const size_t before = this->MouseEvents().size();
      SetPenScript(receiver::PenScript().Wait(50).Press(point.x, point.y).Hold(250).Lift().Build());
      this->kernel.RunFor(600);
      const std::optional<Landing> landing = PenDownLanding(before, width, height);
      RegionReach& region = figures[point.region];
      if (landing) {
        region.distances.push_back(std::hypot(landing->x - point.x, landing->y - point.y));
        if (const std::optional<double> inset = InsetFromEdge(point.region, *landing, width, height)) {
          region.pointerInsets.push_back(*inset);
        }
      } else {
        region.unreached.push_back("(" + std::to_string(std::lround(point.x)) + ", " +
                                   std::to_string(std::lround(point.y)) + ")");
      }
    }
    return figures;
  }

  virtual void SetPenScript(receiver::PenTimeline script) = 0;

 private:
  struct Landing {
    double x;
    double y;
  };
  // The first absolute move after `before` is where the pen went down.
  std::optional<Landing> PenDownLanding(size_t before, double width, double height) {
    const std::vector<JournalEntry> events = this->MouseEvents();
    for (size_t i = before; i < events.size(); ++i) {
      if (events[i].a != (platform::kMouseMove | platform::kMouseAbsolute)) continue;
      return Landing{static_cast<double>(events[i].b) * width / 65535.0,
                     static_cast<double>(events[i].c) * height / 65535.0};
    }
    return std::nullopt;
  }
  static std::optional<double> InsetFromEdge(ScreenRegion region, Landing at, double width, double height) {
    switch (region) {
      case ScreenRegion::kLeftEdge: return at.x;
      case ScreenRegion::kRightEdge: return width - at.x;
      case ScreenRegion::kTopEdge: return at.y;
      case ScreenRegion::kBottomEdge: return height - at.y;
      case ScreenRegion::kCorners:
      case ScreenRegion::kInterior: return std::nullopt;
    }
    return std::nullopt;
  }
};

// The cameras the reach is measured with: the board's own (mild barrel) and
// one with a strong lens, both aimed to fit the type 0x41 grid.
receiver::CameraParameters MildLensCamera();
receiver::CameraParameters StrongLensCamera();

// One case of the reach table: a camera, a calibration grid and the worst
// distance allowed along the edges (corners included) and inside.
struct ReachRow {
  const char* name;
  const char* id;
  receiver::CameraParameters (*camera)();
  int refNx;
  int refNy;
  double edgeBoundPx;
  double interiorBoundPx;
};
inline void PrintTo(const ReachRow& row, std::ostream* out) { *out << row.name; }

// The bounds come from the mapping, not from this test's runs: the tables
// interpolate the measured targets with blended parabolas and extrapolate the
// end parabolas past the outer targets (68 px to the edge with 3 columns, 51
// with 4), so the error at an edge is the model's own error there, measured
// noise-free by tools/accuracy_harness on the outer 12 px of the screen, plus
// the noise: three averaged samples at each target and one sample at the
// touch, sigma 0.25 camera units (about 0.3 px), 4 sigma of it ~1.5 px.
inline constexpr ReachRow kReachRows[] = {
    {"mild lens, 9 targets", "Mild9", MildLensCamera, 3, 3, 7.0, 7.0},
    {"mild lens, 12 targets", "Mild12", MildLensCamera, 4, 3, 5.0, 5.5},
    {"strong lens, 9 targets", "Strong9", StrongLensCamera, 3, 3, 13.5, 14.5},
    {"strong lens, 12 targets", "Strong12", StrongLensCamera, 4, 3, 7.5, 8.5},
};

// Every touch moved the pointer, and each region's worst distance is within
// the row's bounds.
void ExpectWithinBounds(const ReachFigures& figures, const ReachRow& row);

}  // namespace wb::drivers::testing
