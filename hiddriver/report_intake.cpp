/*
 * Turns each HID input report into either reply bytes or a pen sample. Take reads the count byte
 * at index 7, clamps it to six, and dispatches by mode. In command mode, bytes 1..count are
 * appended to the ReceiveBuffer and then any pending CommandRequest is served. In tracking mode, a
 * lone no-light marker is a dark sample, a record-mark report only stores its bytes in
 * pendingSample_, and any other report completes that stored record using its light byte.
 * ReadStreamSample serves the calibration thread instead, pulling records from the board rather
 * than taking reports from the reader.
 */
#include "hiddriver/report_intake.h"

#include <algorithm>
#include <optional>

#include "link/board_command_letters.h"
#include "link/board_formats.h"
#include "shared/debug_log.h"

namespace wb::hiddriver {
namespace {

using platform::HidReport;

// The count byte follows the payload bytes at 1..6, so a count of 7 or more is cut to six rather
// than reading past the payload.
constexpr uint8_t kReportCountIndex = 7;
constexpr uint8_t kLightByteIndex = 4;  // of the second report of a record
// ReadStreamSample's limits are tighter than tracking's at the low end.
constexpr double kMinCalibrationUV = 10.0;
// Tracking rejects u at or below 1 and sets no lower limit on v; calibration rejects either value
// at or below 10.
constexpr double kMinTrackingU = 1.0;

}  // namespace

void ReportIntake::Take(const HidReport& report, IntakeMode mode) {
  // This is written before the count check, so even a report with a count of 0 rewrites
  // BoardPresentByte.
  block_.SetBoardPresentByte(boardPresentValue_.load());
  // A count beyond the six payload bytes would read the count byte itself
  // and beyond; the payload is never longer than six.
  const size_t count = std::min<size_t>(report[kReportCountIndex], kMaxReportPayload);
  if (count == 0) return;
  if (mode == IntakeMode::kCommand) {
    CommandModeReport(report, count);
  } else {
    TrackingModeReport(report, count);
  }
}

void ReportIntake::CommandModeReport(const HidReport& report, size_t count) {
  // On overflow the request is not served on this report; it stays in the block for a later one.
  if (receive_.Append(std::span(report).subspan(1, count)) == link::ReceiveBuffer::AppendResult::kOverflow) {
    LogDebug(diagnostics_, "Buff_Tail>990!");
    return;
  }
  ServeCommandRequest(false);
}

void ReportIntake::ServeCommandRequest(bool trackingMode) {
  const int32_t request = block_.CommandRequest();
  // 0 means no request is pending.
  if (request == 0) return;
  if (const std::optional<uint8_t> requested = link::command::RequestedCommand(request)) {
    const uint8_t byte = *requested;
    // In command mode every known request is sent once; in tracking mode a request at or above
    // kRequestSend5 sends its byte twice.
    const bool doubled = trackingMode && request >= shared::kRequestSend5;
    if (doubled) {
      board_.Send({byte, byte});
    } else {
      board_.Send({byte});
    }
  } else if (!trackingMode) {
    return;  // command mode leaves an unknown request in place
  }
  // This is reached after any send, and in tracking mode also for an unknown code, which is
  // dropped without sending.
  block_.SetCommandRequest(0);
}

void ReportIntake::TrackingModeReport(const HidReport& report, size_t count) {
  // This is the only tracking path that serves a pending CommandRequest; a sample that completes a
  // record never does.
  if (count == 1 && report[1] == link::kNoLightMarker) {
    samplePath_.CountSample();
    samplePath_.DarkSample();
    block_.SetBoardPresentByte(boardPresentValue_.load());
    block_.SetDriverLiveness(1);
    ServeCommandRequest(true);
    return;
  }
  // A record spans two reports. The first, starting with the record mark, only stores bytes 2..6.
  if (report[1] == link::kSampleRecordMark) {
    std::copy_n(report.begin() + 2, pendingSample_.size(), pendingSample_.begin());
    return;
  }
  // Any other report completes whatever pendingSample_ holds, zeros if no mark has come yet, or
  // else the last stored record.
  CompleteSample(report[kLightByteIndex]);
}

void ReportIntake::CompleteSample(uint8_t lightByte) {
  samplePath_.CountSample();
  const link::SampleWords words =
      link::UnmaskSampleWords(pendingSample_[0], pendingSample_[1], pendingSample_[2], pendingSample_[3]);
  const double u = words.x * link::kUPerXWord;
  const double v = words.y * link::kVPerYWord;
  std::optional<engine::ScreenPoint> point;
  // A zero light byte makes the sample dark without any range check.
  if (lightByte != 0) {
    // For example, u = 2400 or u = 0.5 is logged and the sample goes dark.
    if (u >= kMaxSampleU || v >= kMaxSampleV || u <= kMinTrackingU) {
      LogDebug(diagnostics_, "->UVerr0: %f,%f ", u, v);
    } else {
      // Outside the inverse grid or the screen window the sample is dark.
      point = samplePath_.MapAccepted(u, v);
    }
  }
  if (point) {
    samplePath_.LightSample(*point);
  } else {
    samplePath_.DarkSample();
  }
  block_.SetDriverLiveness(1);
}

// Bytes are skipped until a marker. A no-light marker gives 0 at once; a record mark is followed
// by waiting for, and decoding, the rest of the record as tracking does.
int ReadStreamSample(link::UsbBoard& board, double& u, double& v) {
  uint8_t mark = board.NextStreamByte();
  while (mark != link::kNoLightMarker && mark != link::kSampleRecordMark) mark = board.NextStreamByte();
  if (mark == link::kNoLightMarker) return 0;
  std::array<uint8_t, link::kSampleRecordSize - 1> record{};
  board.AwaitReply(static_cast<int32_t>(record.size()));
  board.TakeBytes(record);
  const link::SampleWords words = link::UnmaskSampleWords(record[0], record[1], record[2], record[3]);
  const double sampleU = words.x * link::kUPerXWord;
  const double sampleV = words.y * link::kVPerYWord;
  // Both coordinates must lie strictly inside (10, max). On a 0 result, u and v are left
  // untouched, so callers keep their previous values.
  if (sampleU >= kMaxSampleU || sampleV >= kMaxSampleV || sampleU <= kMinCalibrationUV ||
      sampleV <= kMinCalibrationUV) {
    return 0;
  }
  u = sampleU;
  v = sampleV;
  return 1;
}

}  // namespace wb::hiddriver
