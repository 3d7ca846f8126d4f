#include "engine/calibration_run.h"

#include <string>

#include "shared/debug_log.h"

namespace wb::engine {

std::vector<CalibrationTarget> TargetsInOrder(const ReferenceGrid& grid) {
  std::vector<CalibrationTarget> targets;
  for (int32_t row = 0; row < grid.RefNy; ++row) {
    for (int32_t column = 0; column < grid.RefNx; ++column) {
      targets.push_back({row * grid.RefNx + column, grid.columnX[column], grid.rowY[row]});
    }
  }
  return targets;
}

void CalibrationScreen::Open(bool drawDots) {
  drawDots_ = drawDots;
  window_ = windows_.FindByTitle(shared::names::kCalibrationWindowTitle);
}

void CalibrationScreen::Report(uintptr_t wParam, intptr_t lParam) {
  if (HasWindow()) windows_.Send(window_, shared::kCalibrationReportMessage, wParam, lParam);
}

void CalibrationScreen::ShowTarget(const CalibrationTarget& target) {
  if (drawDots_) screen_.DrawCircle(target.x, target.y, kDotRadius, kDotGreen);
}

void CalibrationScreen::MarkCaptured(const CalibrationTarget& target) {
  if (drawDots_) screen_.DrawCircle(target.x, target.y, kDotRadius, kDotBlack);
}

void CalibrationScreen::Close() { screen_.RepaintAll(); }

bool TargetCapture::Store(double u, double v) {
  if (count_ >= kSamples) count_ = 0;
  u_[count_] = u;
  v_[count_] = v;
  ++count_;
  return Full();
}

void LogMeasuredGrid(const ReferenceGrid& grid, platform::Diagnostics& diagnostics, const MeasuredGridFormat& format) {
  const int32_t n = grid.RefNx * grid.RefNy;
  std::string ul = format.ulLabel;
  std::string vl = format.vlLabel;
  for (int32_t k = 0; k < n && k < kMaxTargets; ++k) {
    ul += FormatText("%5.2f ", grid.Ul[k]);
    vl += FormatText("%5.2f ", grid.Vl[k]);
  }
  vl += format.vlEnd;
  diagnostics.DebugLine(ul);
  diagnostics.DebugLine(vl);
}

}  // namespace wb::engine
