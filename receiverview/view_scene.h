#pragma once
// What the receiver view draws, apart from how: the camera's frame to scale
// inside the drawing area, camera points in pixels, the trail's fading, and
// the status lines in the texts given.
#include <cstdint>
#include <string>
#include <vector>

#include "receiverview/receiver_view.h"
#include "receiverview/view_texts.h"

namespace wb::receiverview {

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The frame (camera u from 0 to frameWidth, v from 0 to frameHeight) as large
// as fits in `area` with the same proportions, centred.
class FrameLayout {
 public:
  FrameLayout(double frameWidth, double frameHeight, PixelRect area);
  PixelRect Frame() const { return frame_; }
  double Scale() const { return scale_; }  // pixels per camera unit
  PixelPoint ToPixels(const CameraPoint& point) const;

 private:
  double scale_ = 1;
  PixelRect frame_;
};

// The frame to draw: the driver's grid, or a 4:3 placeholder without one.
FrameLayout LayoutFor(const ViewState& state, PixelRect area);

// How strongly a trail point shows, from 1 (now) to 0 (a second ago).
double TrailStrength(uint32_t ageMs);

// The status lines (UTF-8) under the title, and the verdict's two lines.
std::vector<std::string> StatusLines(const ViewState& state, const Texts& texts);
std::vector<std::string> VerdictLines(const Verdict& verdict, const Texts& texts);
// What shows beside the Record button while recording.
std::string RecordingLine(uint32_t elapsedMs, uint64_t bytes, const Texts& texts);

}  // namespace wb::receiverview
