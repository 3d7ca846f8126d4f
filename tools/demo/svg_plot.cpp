/*
 * Builds an SVG document as one string. The canvas is as wide as the screen and as tall as the
 * screen plus a legend line and one line per table row. Targets, pen strokes, pointer strokes and
 * no-pointer crosses are added in that order, so each layer paints over the ones before it.
 * Coordinates are printed with one decimal, and caption and table text go through Escaped.
 */
#include "tools/demo/svg_plot.h"

#include <cstdio>

namespace wb::demo {
namespace {

constexpr int kLegendHeight = 40;
constexpr int kTableLineHeight = 17;

// Writes each point as "x,y" followed by a space; SVG point lists accept the trailing space.
std::string Points(const Polyline& line) {
  std::string text;
  char point[48];
  for (const auto& [x, y] : line) {
    std::snprintf(point, sizeof point, "%.1f,%.1f ", x, y);
    text += point;
  }
  return text;
}

// Only &, < and > are replaced, which is enough for element text, the only place the result goes.
// Quotes pass through unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

void PenStroke(std::string& svg, const Polyline& stroke) {
  char line[200];
  // A one-point stroke is drawn as a translucent dot of radius 6, the same blue as the strokes.
  if (stroke.size() == 1) {  // a tap
    std::snprintf(line, sizeof line,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"#1f5fbf\" fill-opacity=\"0.35\"/>\n", stroke[0].first,
                  stroke[0].second);
    svg += line;
    return;
  }
  svg +=
      "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"7\" stroke-opacity=\"0.35\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\"" +
      Points(stroke) + "\"/>\n";
}

}  // namespace

std::string RenderSvg(const PenVsPointer& p) {
  std::string svg;
  char line[320];
  // Table rows are 17 apart with 12 of margin. Three rows give 3 * 17 + 12 = 63, for a height of
  // 768 + 40 + 63 = 871.
  const int tableHeight = p.table.empty() ? 0 : static_cast<int>(p.table.size()) * kTableLineHeight + 12;
  const int height = p.screenHeight + kLegendHeight + tableHeight;
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                p.screenWidth, height, p.screenWidth, height);
  svg += line;
  std::snprintf(line, sizeof line, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
                p.screenWidth, height);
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
  for (const Polyline& stroke : p.pen) PenStroke(svg, stroke);
  for (const Polyline& stroke : p.pointer) {
    svg += "<polyline fill=\"none\" stroke=\"#d62020\" stroke-width=\"1.5\" points=\"" + Points(stroke) + "\"/>\n";
  }
  for (const auto& [x, y] : p.noPointer) {
    // Starts 2.5 up and left of the sample, draws a 5 px diagonal, moves up 5 and draws the other
    // diagonal, making an x centred on the sample.
    std::snprintf(line, sizeof line, "<path d=\"M%.1f %.1fl5 5m0 -5l-5 5\" stroke=\"#e07000\" stroke-width=\"1.5\"/>\n",
                  x - 2.5, y - 2.5);
    svg += line;
  }
  std::snprintf(line, sizeof line,
                "<text x=\"10\" y=\"%d\" font-family=\"sans-serif\" font-size=\"14\">"
                "<tspan fill=\"#1f5fbf\">wide blue: pen</tspan><tspan dx=\"14\" fill=\"#d62020\">thin red: "
                "pointer</tspan><tspan dx=\"14\" fill=\"#e07000\">orange x: pen, no pointer</tspan>"
                "<tspan dx=\"14\" fill=\"#2a2\">green: calibration targets</tspan><tspan dx=\"14\">",
                p.screenHeight + 26);
  svg += line;
  svg += Escaped(p.caption) + "</tspan></text>\n";
  // The first row's baseline lies one line height below the legend band.
  int y = p.screenHeight + kLegendHeight + kTableLineHeight;
  for (const std::string& row : p.table) {
    std::snprintf(line, sizeof line,
                  "<text x=\"10\" y=\"%d\" font-family=\"monospace\" font-size=\"13\" xml:space=\"preserve\">", y);
    svg += line + Escaped(row) + "</text>\n";
    y += kTableLineHeight;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace wb::demo
