#pragma once
// ZelvoHID: the per-process state of the USB driver and everything
// that runs on its threads. The dialog thread runs the message loop with the
// 15 ms send timer and the device-change handling; the reader thread hands
// every input report to OnInputReport; the start-up worker (once) and the
// calibration run (per request) talk to the board through the CommandQueue
// and read its replies from the ReceiveBuffer.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "boardview/board_publisher.h"
#include "datafiles/hardware_parameters.h"
#include "engine/calibration_run.h"
#include "engine/sample_path.h"
#include "hiddriver/report_intake.h"
#include "link/board_features.h"
#include "link/usb_board_commands.h"
#include "link/usb_link.h"
#include "platform/ports/os.h"
#include "shared/shared_block.h"

namespace wb::hiddriver {

using engine::CalibrationTarget;
using engine::SamplePath;
using engine::TargetReporter;

class UsbDriver {
 public:
  static constexpr uint32_t kSendTimerId = 1;

  explicit UsbDriver(platform::Os& os);
  ~UsbDriver();
  UsbDriver(const UsbDriver&) = delete;
  UsbDriver& operator=(const UsbDriver&) = delete;

  // Dialog initialisation: the shared block (or a block of its own when the
  // tray application has not made one), `preMode` 1, then Connect.
  void InitDialog();
  // HW.txt, the board link and its reader, timer 1, then the start-up worker.
  // A board that cannot be opened ends the program.
  void Connect();
  // The message loop of the dialog thread; returns only when the loop quits.
  void RunMessageLoop();

  void StartupWorker();
  // The reader thread's callback; null when a completed read failed.
  void OnInputReport(const platform::HidReport* report);
  void CalibrationRun();
  void OnUiEvent(const platform::UiEvent& event);
  void OnDeviceChange(uint32_t eventCode, uint32_t deviceType);
  // The dialog's cancel handler: every orderly stop that still has a link.
  [[noreturn]] void StopRoutine();

  void BeepOrWait(uint32_t frequencyHz, uint32_t durationMs);

  // Inspection.
  shared::SharedBlock& Block() { return block_; }
  bool StandAlone() const { return standAlone_; }
  IntakeMode Mode() const { return static_cast<IntakeMode>(intakeMode_.load()); }
  SamplePath& Tracking() { return *samplePath_; }
  link::UsbLink& Link() { return link_; }
  link::UsbBoard& Board() { return board_; }
  const link::BoardFeatures& Features() const { return features_; }

 private:
  void ResetBuffers();
  void AttachBlock();
  void StartCalibration();
  void LoadCalibrationFromBoard();
  link::OutlineTables ComputedOutline();
  void CaptureTarget(const CalibrationTarget& target);
  void PrepareForCalibration();
  bool LightPresent();

  platform::Os& os_;
  // The link and the pointer reach the OS through it, for the receiver view.
  boardview::BoardPublisher publisher_;
  shared::PrivateBlock fallbackBlock_;  // only when no block could be created
  shared::SharedBlock block_;
  bool standAlone_ = false;
  datafiles::HardwareParameters hw_;
  link::ReceiveBuffer receive_;
  link::UsbLink link_;
  link::UsbBoard board_;
  std::unique_ptr<SamplePath> samplePath_;
  TargetReporter targetReporter_;
  link::BoardFeatures features_;

  std::atomic<int32_t> intakeMode_{static_cast<int32_t>(IntakeMode::kCommand)};
  std::atomic<uint8_t> boardPresentValue_{0};
  // The start-up worker or a calibration run owns the board's replies; a
  // calibration request waits until it is done. The worker owns them from
  // the start, so a board still streaming from an earlier driver cannot
  // start a run before the board type is known.
  std::atomic<bool> commandThreadBusy_{true};
  ReportIntake intake_;  // reader thread only
};

// ZelvoHID from its start to the end of its message loop: a second copy
// ends at once; otherwise dialog initialisation and the loop. Returns the
// exit code of a program whose loop ended (0).
int RunUsbDriver(platform::Os& os);

}  // namespace wb::hiddriver
