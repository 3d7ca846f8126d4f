// The serial driver's per-frame engine step: tracking, or one step of the
// calibration run, which the frames drive on the read loop's thread.
#include <algorithm>
#include <string>

#include "engine/serial_driver.h"
#include "shared/debug_log.h"

namespace wb::engine {
namespace {

// Green marks the target that is still waiting for its samples; black paints it over once it is
// captured.
constexpr uint32_t kGreen = 65330;  // RGB(50, 255, 0)
constexpr uint32_t kBlack = 0;
constexpr int32_t kTargetCircleRadius = 6;
constexpr size_t kLightTestBytes = 20;

}  // namespace

// During a run every frame goes to the calibration step; outside one, a set calibration flag
// starts the run in place of tracking.
void SerialDriver::EngineStep(int result) {
  if (calibrating_) {
    CalibrationStep(result);
    return;
  }
  if (block_->CalibF() != 0) {
    StartCalibration();  // this frame is dropped
    return;
  }
  TrackingStep(result);
}

// A light frame (result 1) hands the pointer the mapped position with true; any other result hands
// it false and a zero position.
void SerialDriver::TrackingStep(int result) {
  if (result == 1) {
    abnormalLight_.LightSampleCheck();
    pointer_->PointerStep(true, mapped_.X, mapped_.Y, sampleCounter_);
  } else {
    abnormalLight_.DarkSampleCheck();
    pointer_->PointerStep(false, 0, 0, sampleCounter_);
  }
}

// If no calibration window was found when the run started, reports are dropped.
void SerialDriver::SendCalibrationReport(uintptr_t wParam, intptr_t lParam) {
  if (calibrationWindow_ != platform::kNoWindow) {
    os_.windows.Send(calibrationWindow_, shared::kCalibrationReportMessage, wParam, lParam);
  }
}

// Targets are drawn when the hardware settings switch dots on, or always when running stand-alone.
bool SerialDriver::DotsDrawn() const { return hw_.dotOn != 0 || standAlone_; }

void SerialDriver::DrawTargetCircle(uint32_t colour) {
  os_.screen.DrawCircle(grid_.columnX[targetColumn_], grid_.rowY[targetRow_], kTargetCircleRadius, colour);
}

// Clearing the flag consumes the request. firstStep_ makes the next frame prepare the board
// instead of sampling, and the window is looked up only here.
void SerialDriver::StartCalibration() {
  shared::SharedBlock& block = *block_;
  block.SetPreMode(shared::PreMode::kCalibrating);
  block.SetCalibF(0);
  calibrating_ = true;
  firstStep_ = true;
  targetRow_ = 0;
  targetColumn_ = 0;
  capturedTargets_ = 0;
  targetShown_ = false;
  capture_.Restart();
  const char* banner = "Calibrate B ------------------------\n";
  os_.diagnostics.DebugLine(banner);
  os_.diagnostics.StandardOutput(banner);
  LayoutTargets(grid_, block, os_.screen, os_.diagnostics, hw_.spX, hw_.spY);
  calibrationWindow_ = os_.windows.FindByTitle(shared::names::kCalibrationWindowTitle);
  SendCalibrationReport(shared::kCalRunStarted, 0);
}

void SerialDriver::CalibrationStep(int result) {
  if (firstStep_) {
    PrepareBoardForCalibration();
    return;
  }
  if (DotsDrawn()) DrawTargetCircle(kGreen);  // redrawn on every frame while the target waits
  // The target's position goes out once per target, with x as wParam and y as lParam; targetShown_
  // is cleared again when the target is captured.
  if (calibrationWindow_ != platform::kNoWindow && !targetShown_) {
    SendCalibrationReport(static_cast<uintptr_t>(grid_.columnX[targetColumn_]), grid_.rowY[targetRow_]);
    targetShown_ = true;
  }
  // Dark frames pass nullopt to the capture, which hands back a mean once it has one for the
  // current target.
  const std::optional<CameraSample> mean = capture_.Step(result == 1 ? std::optional(current_) : std::nullopt);
  if (mean) CaptureTarget(*mean);
}

// The board stays held through the preparation and, outside fbd mode, the bytes queued in the
// meantime are drained before it runs again.
void SerialDriver::PrepareBoardForCalibration() {
  board_.HoldBoard();
  PrepareForCalibration();
  if (!features_.fbdMode) {
    // Frames that queued up during the preparation are stale.
    uint8_t stale = 0;
    while (link_.Read(&stale, 1) > 0) {
    }
  }
  board_.RunBoard();
  firstStep_ = false;
  Beep(800, 200);
}

void SerialDriver::CaptureTarget(CameraSample mean) {
  // The index is row-major: with RefNx 4, row 1 column 2 gives k = 6.
  const int32_t k = targetRow_ * grid_.RefNx + targetColumn_;
  grid_.Ul[k] = mean.u;
  grid_.Vl[k] = mean.v;
  ++capturedTargets_;
  if (DotsDrawn()) DrawTargetCircle(kBlack);
  Beep(500, 200);
  targetShown_ = false;
  // After the last crossing the cursor stays on it and the run ends; otherwise the column advances
  // and wraps to the next row.
  if (targetColumn_ + 1 == grid_.RefNx && targetRow_ + 1 == grid_.RefNy) {
    FinishCalibration();
    return;
  }
  if (++targetColumn_ == grid_.RefNx) {
    targetColumn_ = 0;
    ++targetRow_;
  }
}

// preMode returns to running and calibrating_ is cleared only after the new tables are built, so
// the next frame tracks on the new grid.
void SerialDriver::FinishCalibration() {
  shared::SharedBlock& block = *block_;
  SendCalibrationReport(shared::kCalFinished, 0);  // before the upload, unlike the USB driver
  board_.HoldBoard();

  const int32_t targets = grid_.RefNx * grid_.RefNy;
  std::string ul = "\nUl:";
  std::string vl = "\nVl:";
  for (int32_t k = 0; k < targets; ++k) {
    ul += FormatText("%5.2f ", grid_.Ul[k]);
    vl += FormatText("%5.2f ", grid_.Vl[k]);
  }
  os_.diagnostics.DebugLine(ul);
  os_.diagnostics.DebugLine(vl + "\n");
  LogDebug(os_.diagnostics, "\nrefN=%d %d, sideSpace=%d\n", grid_.RefNx, grid_.RefNy, grid_.sideSpace);

  link::CalibrationBytes record{};
  BuildCalibrationBlock(grid_, record);
  LogDebug(os_.diagnostics, "For saving: %2x %2x %2x %2x \n", record[0], record[1], record[2], record[3]);
  const int uploaded = board_.UploadCalibration(record);
  LogDebug(os_.diagnostics, "UpCal =%d\n", uploaded);

  // The upload result is only logged: the new grid is used in any case.
  tables_->BuildTables(grid_, os_.diagnostics);
  tables_->BuildScreenOutline(grid_);
  board_.UploadOutline({tables_->UpperOutline(), tables_->LowerOutline()}, features_);
  os_.clock.Sleep(500);
  Beep(1000, 100);
  os_.screen.RepaintAll();  // wipes the target circles

  block.SetPreMode(shared::PreMode::kRunning);
  board_.RunBoard();
  LogDebug(os_.diagnostics, "System running ......");
  calibrating_ = false;
}

void SerialDriver::PrepareForCalibration() {
  if (features_.quickOpen) {
    SendByte('j');
  } else {
    board_.UploadDefaultOutline(features_);
    LogDebug(os_.diagnostics, "SBD");
  }
  if (features_.sendSeven) SendByte('7');
  LogDebug(os_.diagnostics, "To detect");
  // Background detection runs only when the light test saw light; the sensitivity is restored
  // either way.
  if (LightPresent() == 1) board_.BackgroundDetect(features_);
  board_.RestoreSensitivity(features_);
  os_.clock.Sleep(100);
}

// Returns 0 when all 20 bytes read while the board ran at raised sensitivity are idle frames, and
// 1 otherwise; a failed read calls LinkLost.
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

}  // namespace wb::engine
