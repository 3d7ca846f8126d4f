/*
 * Carries a calibration run from the order of its targets to the board streaming again.
 * TargetsInOrder gives the targets, TargetReporter reports them to the calibration window and
 * draws their dots, and TargetCapture averages three samples for each one. RecordMeasuredGrid logs
 * the measured grid and packs it as the board's calibration block. FinishCalibrationRun fixes the
 * order of the end (hold, upload the block, build the tables and outline, upload the outline,
 * beep, repaint, run), and the RunEndStyle flags pick where the two drivers differ.
 */
#include "engine/calibration_run.h"

#include <string>

#include "shared/debug_log.h"

namespace wb::engine {

std::vector<CalibrationTarget> TargetsInOrder(const ReferenceGrid& grid) {
  std::vector<CalibrationTarget> targets;
  for (int32_t row = 0; row < grid.RefNy; ++row) {
    for (int32_t column = 0; column < grid.RefNx; ++column) {
      // Example with RefNx 4: row 1, column 2 gives k 6, x from columnX[2] and y from rowY[1]. The
      // result is empty when either count is 0 or less.
      targets.push_back({row * grid.RefNx + column, grid.columnX[column], grid.rowY[row]});
    }
  }
  return targets;
}

void TargetReporter::Open(bool drawDots) {
  drawDots_ = drawDots;
  // The window is looked up only here, so Report reaches a window only if it existed at the time
  // of Open.
  window_ = windows_.FindByTitle(shared::names::kCalibrationWindowTitle);
}

void TargetReporter::Report(uintptr_t wParam, intptr_t lParam) {
  if (HasWindow()) windows_.Send(window_, shared::kCalibrationReportMessage, wParam, lParam);
}

void TargetReporter::ShowTarget(const CalibrationTarget& target) {
  if (drawDots_) screen_.DrawCircle(target.x, target.y, kDotRadius, kDotGreen);
}

void TargetReporter::MarkCaptured(const CalibrationTarget& target) {
  if (drawDots_) screen_.DrawCircle(target.x, target.y, kDotRadius, kDotBlack);
}

void TargetReporter::Close() { screen_.RepaintAll(); }

bool TargetCapture::Store(double u, double v) {
  // A fourth Store without Restart begins a new set at slot 0, overwriting the oldest sample and
  // returning false until two more samples follow.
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
  // k stops at kMaxTargets as well as at RefNx × RefNy, so a larger grid logs only its first
  // kMaxTargets values.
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
  // The block is built before the log line that prints its first four bytes.
  BuildCalibrationBlock(grid, record);
  LogDebug(diagnostics, texts.forSavingFormat, record[0], record[1], record[2], record[3]);
#pragma GCC diagnostic pop
  return record;
}

void FinishCalibrationRun(link::BoardCommands& board, const link::BoardFeatures& features, SamplePath& samplePath,
                          shared::SharedBlock& block, TargetReporter& reporter, RunEndPorts ports,
                          const RunEndStyle& style) {
  // This does nothing unless keepsSystemAwake is set. It is called after the tables are built and
  // again after the outline upload.
  const auto keepAwake = [&] {
    if (style.keepsSystemAwake) ports.power.SetThreadExecutionState(platform::kEsSystemRequired);
  };
  reporter.Report(style.endReportedAfterUpload ? shared::kCalAllTargetsCaptured : shared::kCalFinished, 0);
  // The board stays held through both uploads and the table build, and is released only by
  // RunBoard at the end.
  board.HoldBoard();
  ReferenceGrid& grid = samplePath.Grid();
  link::CalibrationBlockBytes measured = RecordMeasuredGrid(grid, ports.diagnostics, style.texts);
  const int uploaded = board.UploadCalibration(measured);
  if (style.beepsAfterUploadAndTables) style.beep(800, 200);
  // The upload's result is only logged: the new grid is used in any case.
  LogDebug(ports.diagnostics, style.uploadResultFormat, uploaded);
  if (style.endReportedAfterUpload) reporter.Report(shared::kCalFinished, 0);

  PositionTables& tables = samplePath.Tables();
  tables.BuildTables(grid, ports.diagnostics);
  if (style.beepsAfterUploadAndTables) style.beep(800, 200);
  keepAwake();
  // The outline is built from the grid and kept in the tables object, so UploadOutline has to
  // follow this call, with tablesBuilt in between.
  tables.BuildScreenOutline(grid);
  style.tablesBuilt();
  board.UploadOutline({tables.UpperOutline(), tables.LowerOutline()}, features);
  keepAwake();
  // A pause of 0 skips the sleep.
  if (style.pauseAfterOutlineMs > 0) ports.clock.Sleep(style.pauseAfterOutlineMs);
  style.beep(1000, 100);
  reporter.Close();  // wipes the target circles

  // Only drivers that set this flag mark preMode as running, and they do it before the board is
  // told to run.
  if (style.reportsRunningBeforeRunning) block.SetPreMode(shared::PreMode::kRunning);
  board.RunBoard();
  LogDebug(ports.diagnostics, "System running ......");
}

}  // namespace wb::engine
