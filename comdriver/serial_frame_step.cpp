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

void SerialDriver::FrameStep(bool usableSample) {
  switch (runStep_) {
    case RunStep::kTracking: return OnTracking(usableSample);
    case RunStep::kPreparingBoard: return OnPreparingBoard();
    case RunStep::kShowingTarget: return OnShowingTarget(usableSample);
    case RunStep::kCapturingTarget: return OnCapturingTarget(usableSample);
  }
}

void SerialDriver::OnTracking(bool usableSample) {
  if (block_->CalibF() != 0) {
    StartCalibration();  // this frame is dropped
    return;
  }
  TrackingStep(usableSample);
}

void SerialDriver::TrackingStep(bool usableSample) {
  if (usableSample) {
    samplePath_->LightSample(mapped_);
  } else {
    samplePath_->DarkSample();
  }
}

void SerialDriver::StartCalibration() {
  shared::SharedBlock& block = *block_;
  publisher_.CalibrationRequestTaken(block.RefNx(), block.RefNy(), block.SideSpace());
  block.SetPreMode(shared::PreMode::kCalibrating);
  block.SetCalibF(0);
  runStep_ = RunStep::kPreparingBoard;
  targetIndex_ = 0;
  capture_.Restart();
  const char* banner = "Calibrate B ------------------------\n";
  os_.diagnostics.DebugLine(banner);
  os_.diagnostics.StandardOutput(banner);
  LayoutTargets(samplePath_->Grid(), block, os_.screen, os_.diagnostics, hw_.spX, hw_.spY);
  targets_ = TargetsInOrder(samplePath_->Grid());
  targetReporter_.Open(/*drawDots=*/hw_.dotOn != 0 || standAlone_);
  targetReporter_.Report(shared::kCalRunStarted, 0);
}

void SerialDriver::OnPreparingBoard() {
  PrepareBoardForCalibration();
  runStep_ = RunStep::kShowingTarget;
}

// The target is drawn on every frame while it waits; the screen hears of it
// once, as soon as there is a screen to tell.
void SerialDriver::OnShowingTarget(bool usableSample) {
  const CalibrationTarget& target = targets_[targetIndex_];
  targetReporter_.ShowTarget(target);
  if (targetReporter_.HasWindow()) {
    targetReporter_.Report(static_cast<uintptr_t>(target.x), target.y);
    runStep_ = RunStep::kCapturingTarget;
  }
  CaptureStep(usableSample);
}

void SerialDriver::OnCapturingTarget(bool usableSample) {
  targetReporter_.ShowTarget(targets_[targetIndex_]);
  CaptureStep(usableSample);
}

void SerialDriver::CaptureStep(bool usableSample) {
  const std::optional<CameraSample> mean = capture_.Step(usableSample ? std::optional(current_) : std::nullopt);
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
  ReferenceGrid& grid = samplePath_->Grid();
  const CalibrationTarget& target = targets_[targetIndex_];
  grid.Ul[target.index] = mean.u;
  grid.Vl[target.index] = mean.v;
  targetReporter_.MarkCaptured(target);
  Beep(500, 200);
  runStep_ = RunStep::kShowingTarget;
  if (++targetIndex_ == targets_.size()) FinishCalibration();
}

void SerialDriver::FinishCalibration() {
  const RunEndStyle style{
      .texts = kSerialRunEndTexts,
      .beep = [this](uint32_t hz, uint32_t ms) { Beep(hz, ms); },
      .endReportedAfterUpload = false,
      .uploadResultFormat = "UpCal =%d\n",
      .beepsAfterUploadAndTables = false,
      .keepsSystemAwake = false,
      .pauseAfterOutlineMs = 500,
      .reportsRunningBeforeRunning = true,
      .tablesBuilt = [this] { publisher_.TablesChanged(samplePath_->Grid(), samplePath_->Tables(), true); }};
  FinishCalibrationRun(board_, features_, *samplePath_, *block_, targetReporter_,
                       {os_.clock, os_.diagnostics, os_.power}, style);
  runStep_ = RunStep::kTracking;
}

void SerialDriver::PrepareForCalibration() {
  if (features_.quickOpen) {
    SendByte(link::command::kQuickOpen);
  } else {
    board_.UploadDefaultOutline(features_);
    LogDebug(os_.diagnostics, "SBD");
  }
  if (features_.sendSeven) SendByte(link::command::kLightTestFollowUp);
  LogDebug(os_.diagnostics, "To detect");
  if (LightPresent()) board_.BackgroundDetect(features_);
  board_.RestoreSensitivity(features_);
  os_.clock.Sleep(100);
}

bool SerialDriver::LightPresent() {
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
  if (std::all_of(stream.begin(), stream.end(), [](uint8_t b) { return b == kIdleFrame; })) return false;
  LogDebug(os_.diagnostics, "Light detected!");
  return true;
}

}  // namespace wb::comdriver
