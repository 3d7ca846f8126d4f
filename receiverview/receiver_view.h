#pragma once
// The receiver view's logic, portable: what the drivers publish in the view
// channel (shared/view_channel.h) turned into what an installer and support
// need to see: the camera's frame with the screen's outline and the targets
// as the driver holds them, the live spot with a trail of the last second,
// light or no light, the abnormal-light counters, samples per second,
// invalid and lost samples, `preMode` and which driver runs, the verdict
// whether the screen lies inside the camera's view, and the recorder behind
// the Record button. It only reads the block.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/recorder.h"
#include "shared/view_channel.h"

namespace wb::receiverview {

using shared::view::CameraPoint;

// One pen sample as the driver's intake reads it.
struct CameraSample {
  uint32_t timeMs = 0;
  bool light = false;  // a sample record with a non-zero LightByte
  bool valid = true;   // inside the driver's raw range
  double u = 0;
  double v = 0;
};

// Turns the input entries of one link into samples: USB reports (a header
// report and the one after it make a sample, a one-byte 0xFF report is a
// no-light sample), or serial bytes (0xFF, or 0xFE and ten bytes).
class SampleDecoder {
 public:
  void Reset(shared::view::LinkKind link);
  void Feed(const shared::view::Entry& entry, std::vector<CameraSample>& out);

 private:
  void Complete(uint32_t timeMs, const uint8_t* record, std::vector<CameraSample>& out);

  shared::view::LinkKind link_ = shared::view::LinkKind::kUnknown;
  std::array<uint8_t, 11> record_{};
  size_t recordLength_ = 0;
};

enum class Edge { kLeft, kTop, kRight, kBottom };

// Whether the screen lies inside the camera's view, and by how much.
struct Verdict {
  bool known = false;  // the driver holds a calibration to judge by
  bool inside = false;
  // Distance of the screen's border from each edge of the frame, in per cent
  // of the frame's width (left, right) or height (top, bottom); negative
  // where the screen reaches beyond.
  std::array<double, 4> marginPercent{};  // by Edge
  double smallestPercent = 0;
  Edge smallestEdge = Edge::kLeft;
};
Verdict JudgeScreen(const shared::view::DriverCalibration& calibration);

struct TrailPoint {
  CameraPoint at;
  uint32_t ageMs = 0;
};

struct ViewState {
  bool blockPresent = false;    // the suite's block is there
  bool channelPresent = false;  // a driver of this layout has published
  shared::view::Writer driver = shared::view::Writer::kNone;
  int32_t preMode = 0;
  std::optional<shared::view::BoardIdentity> identity;
  std::optional<shared::view::DriverCalibration> calibration;
  Verdict verdict;
  bool light = false;               // the latest sample
  std::optional<CameraPoint> spot;  // the latest sample while it is light
  std::vector<TrailPoint> trail;    // light samples of the last second, oldest first
  shared::view::LightCounters abnormal;
  int samplesPerSecond = 0;
  uint64_t samples = 0;  // since the view started or the driver changed
  uint64_t invalid = 0;  // outside the driver's raw range
  uint64_t dropped = 0;  // entries the view missed
  bool DriverRuns() const { return driver != shared::view::Writer::kNone && preMode != -1 && preMode != 0; }
};

class ReceiverView {
 public:
  static constexpr uint32_t kTrailMs = 1000;

  // Without a block (the suite does not run) the state says so.
  explicit ReceiverView(std::optional<shared::SharedBlock> block);
  void SetBlock(std::optional<shared::SharedBlock> block);

  // Reads what was published since the last tick; `nowMs` on the drivers' clock.
  void Tick(uint32_t nowMs);
  const ViewState& State() const { return state_; }

  // The Record button: the header, then what each tick adds, then stop.
  std::string StartRecording(uint32_t nowMs, std::string started);
  std::string TakeRecordingBytes();
  // Ends the recording; returns its last bytes.
  std::string StopRecording();
  bool Recording() const { return recorder_ != nullptr; }
  uint32_t RecordingMs(uint32_t nowMs) const { return recorder_ ? recorder_->ElapsedMs(nowMs) : 0; }
  uint64_t RecordingBytes() const { return recorder_ ? recorder_->Bytes() : 0; }

 private:
  void Restart();

  std::optional<shared::SharedBlock> block_;
  std::unique_ptr<shared::view::ViewReader> reader_;
  ViewState state_;
  uint32_t session_ = 0;
  uint32_t calibrationVersion_ = 0;
  uint32_t identityVersion_ = 0;
  SampleDecoder decoder_;
  shared::view::LinkKind link_ = shared::view::LinkKind::kUnknown;
  std::deque<CameraSample> lastSecond_;
  std::unique_ptr<recording::Recorder> recorder_;
  std::string pendingRecording_;
};

// "receiver-2024-05-02-140307.wbrec" for a recording begun at that local time.
std::string RecordingFileName(int year, int month, int day, int hour, int minute, int second);

}  // namespace wb::receiverview
