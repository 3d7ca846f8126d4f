#pragma once
// The reader thread's handling of an input report once the calibration
// request and a failed read are dealt with: board replies collect in the
// ReceiveBuffer in command mode, pen samples go to the sample path in
// tracking mode. Also the calibration run's reading of the board's record
// stream. Kept apart from the driver's threads and link so that reports can
// be fed to it alone.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/sample_path.h"
#include "link/usb_board_commands.h"
#include "link/usb_link.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/hid_bus.h"
#include "shared/shared_block.h"

namespace wb::hiddriver {

enum class IntakeMode : int32_t {
  kCommand = 0,   // input reports are board replies, collected in the ReceiveBuffer
  kTracking = 1,  // input reports are pen samples
};

// Bytes 1..6 of a report stand ahead of its count byte.
constexpr size_t kMaxReportPayload = 6;
// Raw limits of a sample (u in 1/32, v in 1/16 of a word).
constexpr double kMaxSampleU = 2400.0;
constexpr double kMaxSampleV = 2000.0;

class ReportIntake {
 public:
  // `boardPresentValue` is what every report writes into the block's
  // BoardPresentByte; the start-up worker sets it once the board answered.
  ReportIntake(link::UsbBoard& board, link::ReceiveBuffer& receive, shared::SharedBlock& block,
               engine::SamplePath& samplePath, platform::Diagnostics& diagnostics,
               const std::atomic<uint8_t>& boardPresentValue)
      : board_(board),
        receive_(receive),
        block_(block),
        samplePath_(samplePath),
        diagnostics_(diagnostics),
        boardPresentValue_(boardPresentValue) {}

  void Take(const platform::HidReport& report, IntakeMode mode);

 private:
  void CommandModeReport(const platform::HidReport& report, size_t count);
  void TrackingModeReport(const platform::HidReport& report, size_t count);
  void CompleteSample(uint8_t lightByte);
  // CommandRequest codes 1..4 become '7', '8', '5', '6'; in tracking mode
  // codes 3 and 4 send their byte twice and other codes are cleared.
  void ServeCommandRequest(bool trackingMode);

  link::UsbBoard& board_;
  link::ReceiveBuffer& receive_;
  shared::SharedBlock& block_;
  engine::SamplePath& samplePath_;
  platform::Diagnostics& diagnostics_;
  const std::atomic<uint8_t>& boardPresentValue_;
  std::array<uint8_t, 5> pendingSample_{};  // the last header report's bytes
};

// One record of the board's stream while a calibration run captures: 1 with
// a valid (u, v), 0 for a no-light marker or a sample out of range. Bytes
// before a record mark are skipped; a board that stops sending ends the
// process in the reply wait.
int ReadStreamSample(link::UsbBoard& board, double& u, double& v);

}  // namespace wb::hiddriver
