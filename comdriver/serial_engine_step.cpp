// The serial driver's per-frame engine step: tracking, or one step of the
// calibration run, which the frames drive on the read loop's thread.
#include <algorithm>

#include "comdriver/serial_driver.h"
#include "link/board_command_letters.h"
#include "shared/debug_log.h"

namespace wb::comdriver {

using namespace engine;  // the tracking engine this driver runs on
namespace {

constexpr size_t kLightTestBytes = 20;
// Stale frames lie in the port's buffer and go at once. A board that the
// background detect left running never lets a read come back empty, so the
// discard ends after this long and the run starts on the live stream.
constexpr uint32_t kStaleDiscardLimitMs = 1000;

}  // namespace

void SerialDriver::EngineStep(int result) {
  switch (runStep_) {
    case RunStep::kTracking: return OnTracking(result);
    case RunStep::kPreparingBoard: return OnPreparingBoard();
    case RunStep::kShowingTarget: return OnShowingTarget(result);
    case RunStep::kCapturingTarget: return OnCapturingTarget(result);
  }
}

void SerialDriver::OnTracking(int result) {
  if (block_->CalibF() != 0) {
    StartCalibration();  // this frame is dropped
    return;
  }
  TrackingStep(result);
}

void SerialDriver::TrackingStep(int result) {
  if (result == 1) {
    engine_->LightSample(mapped_);
  } else {
    engine_->DarkSample();
  }
}

void SerialDriver::StartCalibration() {
  shared::SharedBlock& block = *block_;
  block.SetPreMode(shared::PreMode::kCalibrating);
  block.SetCalibF(0);
  runStep_ = RunStep::kPreparingBoard;
  targetIndex_ = 0;
  capture_.Restart();
  const char* banner = "Calibrate B ------------------------\n";
  os_.diagnostics.DebugLine(banner);
  os_.diagnostics.StandardOutput(banner);
  LayoutTargets(engine_->Grid(), block, os_.screen, os_.diagnostics, hw_.spX, hw_.spY);
  targets_ = TargetsInOrder(engine_->Grid());
  screen_.Open(/*drawDots=*/hw_.dotOn != 0 || standAlone_);
  screen_.Report(shared::kCalRunStarted, 0);
}

void SerialDriver::OnPreparingBoard() {
  PrepareBoardForCalibration();
  runStep_ = RunStep::kShowingTarget;
}

// The target is drawn on every frame while it waits; the screen hears of it
// once, as soon as there is a screen to tell.
void SerialDriver::OnShowingTarget(int result) {
  const CalibrationTarget& target = targets_[targetIndex_];
  screen_.ShowTarget(target);
  if (screen_.HasWindow()) {
    screen_.Report(static_cast<uintptr_t>(target.x), target.y);
    runStep_ = RunStep::kCapturingTarget;
  }
  CaptureStep(result);
}

void SerialDriver::OnCapturingTarget(int result) {
  screen_.ShowTarget(targets_[targetIndex_]);
  CaptureStep(result);
}

void SerialDriver::CaptureStep(int result) {
  const std::optional<CameraSample> mean = capture_.Step(result == 1 ? std::optional(current_) : std::nullopt);
  if (mean) CaptureTarget(*mean);
}

void SerialDriver::PrepareBoardForCalibration() {
  board_.HoldBoard();
  PrepareForCalibration();
  if (!features_.fbdMode) {
    // Frames that queued up during the preparation are stale.
    const uint32_t discardStart = os_.clock.TickCount();
    uint8_t stale = 0;
    while (link_.Read(&stale, 1) > 0 && os_.clock.TickCount() - discardStart < kStaleDiscardLimitMs) {
    }
  }
  board_.RunBoard();
  Beep(800, 200);
}

void SerialDriver::CaptureTarget(CameraSample mean) {
  ReferenceGrid& grid = engine_->Grid();
  const CalibrationTarget& target = targets_[targetIndex_];
  grid.Ul[target.index] = mean.u;
  grid.Vl[target.index] = mean.v;
  screen_.MarkCaptured(target);
  Beep(500, 200);
  runStep_ = RunStep::kShowingTarget;
  if (++targetIndex_ == targets_.size()) FinishCalibration();
}

void SerialDriver::FinishCalibration() {
  shared::SharedBlock& block = *block_;
  ReferenceGrid& grid = engine_->Grid();
  screen_.Report(shared::kCalFinished, 0);  // before the upload, unlike the USB driver
  board_.HoldBoard();
  link::CalibrationBlockBytes record = RecordMeasuredGrid(grid, os_.diagnostics, kSerialRunEndTexts);
  const int uploaded = board_.UploadCalibration(record);
  LogDebug(os_.diagnostics, "UpCal =%d\n", uploaded);

  // The upload result is only logged: the new grid is used in any case.
  PositionTables& tables = engine_->Tables();
  tables.BuildTables(grid, os_.diagnostics);
  tables.BuildScreenOutline(grid);
  board_.UploadOutline({tables.UpperOutline(), tables.LowerOutline()}, features_);
  os_.clock.Sleep(500);
  Beep(1000, 100);
  screen_.Close();  // wipes the target circles

  block.SetPreMode(shared::PreMode::kRunning);
  board_.RunBoard();
  LogDebug(os_.diagnostics, "System running ......");
  runStep_ = RunStep::kTracking;
}

void SerialDriver::PrepareForCalibration() {
  if (features_.quickOpen) {
    SendByte(link::command::kQuickOpen);
  } else {
    board_.UploadDefaultOutline(features_);
    LogDebug(os_.diagnostics, "SBD");
  }
  if (features_.sendSeven) SendByte(link::command::kSeven);
  LogDebug(os_.diagnostics, "To detect");
  if (LightPresent() == 1) board_.BackgroundDetect(features_);
  board_.RestoreSensitivity(features_);
  os_.clock.Sleep(100);
}

int SerialDriver::LightPresent() {
  os_.clock.Sleep(100);
  LogDebug(os_.diagnostics, "Detect: SetHigh:");
  board_.RaiseSensitivity(features_, hw_.maxW);
  LogDebug(os_.diagnostics, "Detect: Flush:");
  link_.DrainInput();
  board_.RunBoard();
  os_.clock.Sleep(500);
  std::array<uint8_t, kLightTestBytes> stream{};
  if (!CompleteRead(stream.data(), stream.size())) LinkLost();
  board_.HoldBoard();
  // A board that sees nothing sends only idle frames.
  if (std::all_of(stream.begin(), stream.end(), [](uint8_t b) { return b == kIdleFrame; })) return 0;
  LogDebug(os_.diagnostics, "Light detected!");
  return 1;
}

}  // namespace wb::comdriver
