#include "tools/demo/svg_plot.h"

#include <cstdio>

namespace wb::demo {
namespace {

std::string Points(const Polyline& line) {
  std::string text;
  char point[48];
  for (const auto& [x, y] : line) {
    std::snprintf(point, sizeof point, "%.1f,%.1f ", x, y);
    text += point;
  }
  return text;
}

}  // namespace

std::string RenderSvg(const PenVsPointer& p) {
  std::string svg;
  char line[320];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                p.screenWidth, p.screenHeight + 40, p.screenWidth, p.screenHeight + 40);
  svg += line;
  std::snprintf(line, sizeof line,
                "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#fbfbf7\" stroke=\"#555\"/>\n", p.screenWidth,
                p.screenHeight);
  svg += line;
  for (const auto& [x, y] : p.targets) {
    std::snprintf(line, sizeof line,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"none\" stroke=\"#2a2\" stroke-width=\"2\"/>\n", x, y);
    svg += line;
  }
  for (const Polyline& stroke : p.pen) {
    svg +=
        "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"7\" stroke-opacity=\"0.35\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\"" +
        Points(stroke) + "\"/>\n";
  }
  for (const Polyline& stroke : p.pointer) {
    svg += "<polyline fill=\"none\" stroke=\"#d62020\" stroke-width=\"1.5\" points=\"" + Points(stroke) + "\"/>\n";
  }
  std::snprintf(line, sizeof line,
                "<text x=\"10\" y=\"%d\" font-family=\"sans-serif\" font-size=\"14\">"
                "<tspan fill=\"#1f5fbf\">wide blue: pen</tspan>  <tspan fill=\"#d62020\">thin red: pointer</tspan>  "
                "<tspan fill=\"#2a2\">green: calibration targets</tspan>  ",
                p.screenHeight + 26);
  svg += line;
  svg += p.caption + "</text>\n</svg>\n";
  return svg;
}

}  // namespace wb::demo
