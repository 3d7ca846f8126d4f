#pragma once
// A picture of the screen: where the pen really went, where the pointer
// went, the calibration targets, the pen samples the pointer did not follow,
// and the figures per region under it.
#include <string>
#include <utility>
#include <vector>

#include "tools/demo/pen_figures.h"

namespace wb::demo {

struct PenVsPointer {
  int screenWidth = 1024;
  int screenHeight = 768;
  std::vector<Polyline> pen;      // the pen's true strokes; one point is a tap
  std::vector<Polyline> pointer;  // the pointer while the left button was down
  std::vector<Point> targets;
  std::vector<Point> noPointer;  // pen samples without a pointer
  std::string caption;
  std::vector<std::string> table;  // figures per region, one line each
};

std::string RenderSvg(const PenVsPointer& picture);

}  // namespace wb::demo
