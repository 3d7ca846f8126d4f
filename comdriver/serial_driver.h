#pragma once
// ZelvoCom's main program and engine step, portable: start-up from the
// shared block to tracking, the blocking read loop over idle and data frames,
// the intake filter, CommandRequest, link loss, and the calibration run that
// the frames drive one by one on the same thread. The Win32 shell adds the
// message window and hands in the ports.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "boardview/board_publisher.h"
#include "datafiles/hardware_parameters.h"
#include "engine/calibration_run.h"
#include "engine/frame_capture.h"
#include "engine/sample_path.h"
#include "link/board_features.h"
#include "link/serial_board_commands.h"
#include "link/serial_link.h"
#include "platform/ports/os.h"
#include "shared/shared_block.h"

namespace wb::comdriver {

using engine::CalibrationTarget;
using engine::CameraSample;
using engine::FrameCapture;
using engine::SamplePath;
using engine::ScreenPoint;
using engine::TargetReporter;

// A serial frame: 0xFF alone (idle), or 0xFE and the ten bytes of a sample.
constexpr uint8_t kIdleFrame = 0xFF;
constexpr uint8_t kDataFrame = 0xFE;
constexpr size_t kDataFrameBody = 10;
constexpr size_t kFrameLightByte = 8;  // within the body

// Empty single-byte reads after which the receiver counts as gone: with the
// working time-outs about 11 s without a byte.
constexpr int kLinkRetries = 52;

// Raw camera limits of a serial sample.
constexpr double kSerialMaxU = 1023;
constexpr double kSerialMaxV = 800;

class SerialDriver {
 public:
  // `messageWindow` runs on a thread of its own from start-up step 5 on
  // (null: no message window, as in most tests).
  SerialDriver(platform::Os& os, std::function<void()> messageWindow);
  ~SerialDriver();
  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  // The entry function. Returns 0 for a second copy and when no receiver is
  // found; otherwise it runs the read loop until the process ends.
  int Main();

  // --- the per-frame step, public for tests that feed frames directly -------
  // Intake of a data frame: true when the current sample holds a usable sample.
  bool IntakeFilter(double u, double v, uint8_t lightByte);
  // Once per frame with the intake's result (false for idle frames).
  void FrameStep(bool usableSample);
  void IdleFrame();
  void DataFrame(const std::array<uint8_t, kDataFrameBody>& body);

  shared::SharedBlock& Block() { return *block_; }
  bool Calibrating() const { return runStep_ != RunStep::kTracking; }
  int32_t LightValue() const { return lightValue_; }

 private:
  // start-up
  void AttachBlock();
  void ReadIdentificationTwice();
  void LoadCalibration();
  [[noreturn]] void ReadLoop();
  // One read of `count` bytes, then single-byte reads 1 ms apart until they
  // are all there; false after kLinkRetries single reads.
  bool CompleteRead(uint8_t* buffer, size_t count);
  [[noreturn]] void LinkLost();
  void ServeCommandRequest();
  void Beep(uint32_t frequencyHz, uint32_t durationMs);

  // The frames drive the calibration run: the first frame prepares the
  // board, then each target is shown to the screen once and captured.
  enum class RunStep { kTracking, kPreparingBoard, kShowingTarget, kCapturingTarget };

  // calibration run
  void StartCalibration();
  void OnTracking(bool usableSample);
  void OnPreparingBoard();
  void OnShowingTarget(bool usableSample);
  void OnCapturingTarget(bool usableSample);
  void CaptureStep(bool usableSample);
  void PrepareBoardForCalibration();
  void PrepareForCalibration();
  bool LightPresent();
  void CaptureTarget(CameraSample mean);
  void FinishCalibration();

  void TrackingStep(bool usableSample);
  void SendByte(uint8_t byte);

  platform::Os& os_;
  // The port and the pointer reach the OS through it, for the receiver view.
  boardview::BoardPublisher publisher_;
  std::function<void()> messageWindow_;
  std::unique_ptr<shared::PrivateBlock> privateBlock_;
  std::optional<shared::SharedBlock> block_;
  bool standAlone_ = false;
  datafiles::HardwareParameters hw_;

  link::SerialLink link_;
  link::SerialBoard board_;
  link::BoardFeatures features_;
  uint8_t identificationByte_ = 0;

  int32_t lightValue_ = 0;
  CameraSample current_;  // raw camera units
  ScreenPoint mapped_;    // pixels, while tracking

  // Made once the block is attached: the pointer reads its mode flags there.
  std::unique_ptr<SamplePath> samplePath_;

  RunStep runStep_ = RunStep::kTracking;  // the intake reads raw samples while calibrating
  std::vector<CalibrationTarget> targets_;
  size_t targetIndex_ = 0;
  FrameCapture capture_;
  TargetReporter targetReporter_;
};

}  // namespace wb::comdriver
