#pragma once
// A picture of the screen: where the pen really went, where the pointer
// went, and the calibration targets.
#include <string>
#include <utility>
#include <vector>

namespace wb::demo {

using Polyline = std::vector<std::pair<double, double>>;

struct PenVsPointer {
  int screenWidth = 1024;
  int screenHeight = 768;
  std::vector<Polyline> pen;      // the pen's true strokes
  std::vector<Polyline> pointer;  // the pointer while the left button was down
  std::vector<std::pair<double, double>> targets;
  std::string caption;
};

std::string RenderSvg(const PenVsPointer& picture);

}  // namespace wb::demo
