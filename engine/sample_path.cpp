/*
 * Decoded samples go through here: MapAccepted turns camera coordinates into a screen point, and
 * LightSample and DarkSample update the abnormal-light counters before stepping pointer emulation
 * at the current sample count.
 */
#include "engine/sample_path.h"

namespace wb::engine {

// pointer_ is given grid_, which is declared earlier and so is built first.
SamplePath::SamplePath(SamplePathPorts ports, const shared::SharedBlock& block, SystemWake wake,
                       std::function<void()> sendBackgroundDetect)
    : abnormal_(std::move(sendBackgroundDetect), ports.sound, ports.diagnostics),
      pointer_(PointerPorts{ports.pointer, ports.power, ports.clock, ports.diagnostics}, grid_, block, wake) {}

std::optional<ScreenPoint> SamplePath::MapAccepted(double u, double v) const {
  const std::optional<ScreenPoint> mapped = tables_.MapToScreen(grid_, u, v);
  // A sample off the inverse grid and one mapped outside the screen's tolerance window both yield
  // nothing.
  if (!mapped || !grid_.InsideAcceptedWindow(mapped->X, mapped->Y)) return std::nullopt;
  return mapped;
}

void SamplePath::LightSample(ScreenPoint point) {
  abnormal_.LightSampleCheck();
  pointer_.PointerStep(true, point.X, point.Y, SampleCounter());
}

void SamplePath::DarkSample() {
  abnormal_.DarkSampleCheck();
  pointer_.PointerStep(false, 0, 0, SampleCounter());
}

}  // namespace wb::engine
