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

link::CalibrationBlockBytes RecordMeasuredGrid(const ReferenceGrid& grid, platform::Diagnostics& diagnostics,
                                               const RunEndTexts& texts) {
  const int32_t n = grid.RefNx * grid.RefNy;
  std::string ul = texts.ulLabel;
  std::string vl = texts.vlLabel;
  for (int32_t k = 0; k < n && k < kMaxTargets; ++k) {
    ul += FormatText("%5.2f ", grid.Ul[k]);
    vl += FormatText("%5.2f ", grid.Vl[k]);
  }
  vl += texts.vlEnd;
  diagnostics.DebugLine(ul);
  diagnostics.DebugLine(vl);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the formats are the constant texts above
  LogDebug(diagnostics, texts.countsFormat, grid.RefNx, grid.RefNy, grid.sideSpace);
  link::CalibrationBlockBytes record{};
  BuildCalibrationBlock(grid, record);
  LogDebug(diagnostics, texts.forSavingFormat, record[0], record[1], record[2], record[3]);
#pragma GCC diagnostic pop
  return record;
}

}  // namespace wb::engine
