/*
 * Rebuilds a board configuration and a timed stream from a recording so a simulated receiver can
 * replay it. ReplayOf first scans the board records to learn the link and the earliest known type
 * reply, identification, calibration and screen size, and starts over whenever the link identity
 * changes. It then feeds the remaining records to RunBuilder. RunBuilder follows the driver's run,
 * hold and reset commands through a CommandStream and cuts the board's input into runs, with times
 * measured from each run command. Finish must be called last so that a pending USB header report
 * is not lost.
 */
#include "sim/receiver/replay.h"

#include <algorithm>

#include "link/board_command_letters.h"
#include "link/command_stream.h"
#include "platform/ports/hid_bus.h"

namespace wb::receiver {
namespace {

using recording::Header;
using recording::Record;
using recording::RecordKind;

constexpr size_t kUsbCountByte = 7;
constexpr size_t kUsbMaxPayload = 6;
constexpr size_t kUsbMaxCommands = 3;
constexpr size_t kUsbHeaderPayload = 6;
constexpr size_t kUsbDataPayload = 5;
constexpr int kPreModeTracking = 9;
constexpr int kPreModeCalibrating = 5;

// The first value a field took in the header or a board record: the board
// as it was before the recorded driver changed it.
void TakeFirstKnown(const Header& seen, Header& known) {
  // Each field is filled only while it is still unknown, so the earliest recorded value wins.
  // Height is taken together with width, with a width of 0 marking the size as unknown.
  if (!known.typeReply) known.typeReply = seen.typeReply;
  if (!known.identification) known.identification = seen.identification;
  if (!known.calibration) known.calibration = seen.calibration;
  if (known.screenWidth == 0) {
    known.screenWidth = seen.screenWidth;
    known.screenHeight = seen.screenHeight;
  }
  if (known.driver.empty()) known.driver = seen.driver;
}

// Returns an empty span for a short report. Otherwise the payload starts at byte 1, and its length
// is read from the count byte and capped at kUsbMaxPayload; a count of 5 gives bytes 1 to 5.
std::span<const uint8_t> UsbPayload(const std::vector<uint8_t>& report) {
  if (report.size() < platform::kHidReportSize) return {};
  return std::span(report).subspan(1, std::min<size_t>(report[kUsbCountByte], kUsbMaxPayload));
}

// Cuts the records into runs, following the commands the driver sent.
class RunBuilder {
 public:
  // Every link other than serial is read as USB, and a serial command frame is longer by the
  // serial outline trailer.
  RunBuilder(recording::LinkKind link, bool streamingAtStart)
      : usb_(link != recording::LinkKind::kSerial),
        commands_(usb_ ? link::kOutlineFrameBytes : link::kOutlineFrameBytes + link::kSerialOutlineTrailer),
        streaming_(streamingAtStart) {}

  void Take(const Record& record, std::vector<std::string>& notes) {
    switch (record.kind) {
      case RecordKind::kOutput: Sent(record); break;
      case RecordKind::kInput: Received(record); break;
      case RecordKind::kCalibrationRequest: CalibrationRequest(record, notes); break;
      case RecordKind::kLinkLost:
        // Only the first loss within a run sets its unplug time, measured from the run's anchor.
        if (RecordedRun* run = Current()) {
          if (!run->unplugAt) run->unplugAt = Since(record.timeMs);
        } else {
          notes.push_back("the board was lost while held: the replay does not unplug it");
        }
        break;
      case RecordKind::kMissed:
        notes.push_back("the recorder missed " + std::to_string(recording::Int32Of(record).value_or(0)) +
                        " entries at " + std::to_string(record.timeMs) + " ms");
        break;
      default: break;
    }
  }

  std::shared_ptr<RecordedStream> Finish() {
    FlushHeader();
    return std::make_shared<RecordedStream>(std::move(stream_));
  }
  bool BeganWhileTracking() const { return beganWhileTracking_; }

 private:
  RecordedRun* Current() {
    // Outside streaming there is no run. When streaming was already on at the start, the first
    // call opens a run anchored at time 0, and beganWhileTracking_ is true only if that is the
    // stream's first run.
    if (!streaming_) return nullptr;
    if (!run_) {
      // Streaming since before the recording began: a run from its start.
      beganWhileTracking_ = stream_.runs.empty();
      stream_.runs.emplace_back();
      run_ = stream_.runs.size() - 1;
      anchor_ = 0;
    }
    return &stream_.runs[*run_];
  }

  // Times before the anchor clamp to 0 instead of wrapping the unsigned difference: with anchor
  // 500, time 480 gives 0.
  BoardTime Since(uint32_t timeMs) const { return timeMs >= anchor_ ? timeMs - anchor_ : 0; }

  void Sent(const Record& record) {
    std::span<const uint8_t> bytes(record.bytes);
    if (usb_) {
      if (bytes.size() < platform::kHidReportSize) return;
      // In a USB output report, byte 1 holds the command count, capped at kUsbMaxCommands, and the
      // commands start at byte 2.
      bytes = bytes.subspan(2, std::min<size_t>(bytes[1], kUsbMaxCommands));
    }
    // Any output ends the in-flight window, so input after the driver speaks again is not sent at
    // the hold.
    sinceHold_ = false;
    commands_.Feed(record.timeMs, bytes, [&](uint8_t command) {
      // A repeated run command while streaming is ignored. The pending header is flushed into the
      // old run before the new one opens, and the last input index is cleared so calibration steps
      // never point into the previous run.
      if (command == link::command::kRun && !streaming_) {
        FlushHeader();
        streaming_ = true;
        stream_.runs.emplace_back();
        run_ = stream_.runs.size() - 1;
        anchor_ = record.timeMs;
        lastInputEmission_.reset();
      } else if (command == link::command::kHold || command == link::command::kReset) {
        // Hold and reset both stop the run, but only a hold lets later input count as in flight,
        // which is then stored on heldRun_.
        if (streaming_) {
          streaming_ = false;
          sinceHold_ = command == link::command::kHold;
          heldRun_ = run_;
        }
      }
    });
  }

  void Received(const Record& record) {
    if (streaming_) {
      // Opens the run on demand when streaming has been on since the recording began.
      Current();
      Stream(*run_, record, false);
    } else if (sinceHold_ && heldRun_) {
      // On its way when the board was held: the replay sends it at the hold.
      Stream(*heldRun_, record, true);
    }
  }

  // One emission per record, except that a USB sample's two reports stay one
  // sample, as the board sent them.
  void Stream(size_t runIndex, const Record& record, bool inFlight) {
    RecordedRun& run = stream_.runs[runIndex];
    std::vector<Emission>& out = inFlight ? run.inFlightAtHold : run.emissions;
    if (!usb_) {
      out.push_back({Emission::Kind::kReply, Since(record.timeMs), record.bytes});
      lastInputEmission_ = out.size() - 1;
      return;
    }
    const std::span<const uint8_t> payload = UsbPayload(record.bytes);
    // A header followed by a 5-byte data report becomes one sample at the header's time, with the
    // header bytes followed by the data bytes.
    if (pendingHeader_ && payload.size() == kUsbDataPayload) {
      Emission sample{Emission::Kind::kSample, pendingHeader_->at, pendingHeader_->bytes};
      sample.bytes.insert(sample.bytes.end(), payload.begin(), payload.end());
      pendingHeader_.reset();
      out.push_back(std::move(sample));
      lastInputEmission_ = out.size() - 1;
      return;
    }
    // Any other report first emits a header still waiting, which keeps the order of emissions.
    FlushHeader();
    if (payload.empty()) return;
    Emission emission{Emission::Kind::kReply, Since(record.timeMs), {payload.begin(), payload.end()}};
    if (payload.size() == 1 && payload[0] == link::kNoLightMarker) emission.kind = Emission::Kind::kNoLight;
    // A 6-byte report that starts with the sample mark waits for its data report, except in
    // flight. Its index is the slot the sample will take in emissions.
    if (payload.size() == kUsbHeaderPayload && payload[0] == link::kSampleRecordMark && !inFlight) {
      pendingHeader_ = emission;
      pendingRun_ = runIndex;
      lastInputEmission_ = run.emissions.size();  // the sample it starts
      return;
    }
    out.push_back(std::move(emission));
    lastInputEmission_ = out.size() - 1;
  }

  // A header report whose data report never came goes out alone.
  void FlushHeader() {
    if (!pendingHeader_) return;
    // Goes to the run the header arrived in, which can differ from the current one.
    stream_.runs[pendingRun_].emissions.push_back(*pendingHeader_);
    pendingHeader_.reset();
  }

  void CalibrationRequest(const Record& record, std::vector<std::string>& notes) {
    RecordedRun* run = Current();
    // A step needs three bytes and an open run.
    if (!run || record.bytes.size() < 3) {
      notes.push_back("a calibration request outside a run is left out");
      return;
    }
    // The driver took it on the input just received: it was set before that input.
    const size_t before = lastInputEmission_.value_or(run->emissions.size());
    run->steps.push_back({Since(record.timeMs), before, record.bytes[0], record.bytes[1], record.bytes[2]});
  }

  bool usb_;
  link::CommandStream commands_;
  bool streaming_;
  bool sinceHold_ = false;  // nothing sent since the hold
  RecordedStream stream_;
  // Index into stream_.runs of the run being streamed.
  std::optional<size_t> run_;
  std::optional<size_t> heldRun_;
  // Record time of the run command that opened the current run; times in the run are measured from
  // it.
  uint32_t anchor_ = 0;
  std::optional<Emission> pendingHeader_;
  size_t pendingRun_ = 0;
  // Index of the emission the latest input produced, used to place calibration steps.
  std::optional<size_t> lastInputEmission_;
  bool beganWhileTracking_ = false;
};

}  // namespace

ReplayResult ReplayOf(const recording::Recording& recording) {
  Replay replay;
  Header known = recording.header;
  Header current = recording.header;
  size_t first = 0;  // a serial driver's probes of other ports come before
  for (size_t i = 0; i < recording.records.size(); ++i) {
    const Record& record = recording.records[i];
    if (record.kind != RecordKind::kBoard) continue;
    const Header before = current;
    if (!recording::ApplyHeaderLines(
            std::string_view(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()), current)) {
      replay.notes.push_back("a malformed board record at " + std::to_string(record.timeMs) + " ms is left out");
      // ApplyHeaderLines may have changed part of current before failing, so the earlier header is
      // restored.
      current = before;
      continue;
    }
    // A different link, port or USB identity means the records so far were another device: replay
    // starts after this record, and the learned replies are dropped. Screen size and driver are
    // not reset.
    if (current.link != before.link || current.serialPort != before.serialPort || current.usb != before.usb) {
      first = i + 1;
      known.typeReply.reset();
      known.identification.reset();
      known.calibration.reset();
      replay.pointer.clear();
    }
    TakeFirstKnown(current, known);
  }
  replay.link = current.link;
  replay.usb = current.usb;
  replay.serialPort = current.serialPort;
  if (replay.link == recording::LinkKind::kUnknown) return {std::nullopt, "the recording names no link"};

  BoardConfig& config = replay.config;
  if (known.typeReply) {
    const std::optional<link::BoardType> type = link::DecodeTypeReply(*known.typeReply);
    if (type) config.type = *type;
    // The recorded reply is kept even when it does not decode, and in that case the type stays at
    // its default.
    config.faults.typeReply = *known.typeReply;
  } else {
    replay.notes.push_back("no type reply recorded: the board answers as type 41");
  }
  if (known.identification) {
    config.identification = *known.identification;
  } else {
    replay.notes.push_back("no identification recorded: the board answers with a made-up one");
  }
  if (known.calibration) {
    config.calibration = *known.calibration;
  } else {
    replay.notes.push_back("no calibration block recorded: the board keeps a blank one");
  }
  if (replay.link == recording::LinkKind::kSerial) {
    // Matches the longer serial command frame that RunBuilder uses.
    config.outlineFrameBytes = link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
  }

  const bool streamingAtStart =
      recording.header.preMode == kPreModeTracking || recording.header.preMode == kPreModeCalibrating;
  // Streaming at start is trusted only when no link change moved the start, since the recorded
  // mode belongs to the first link.
  RunBuilder runs(replay.link, streamingAtStart && first == 0);
  for (size_t i = first; i < recording.records.size(); ++i) {
    const Record& record = recording.records[i];
    // Pointer calls keep their raw record times, measured from the start of the recording.
    if (const std::optional<recording::PointerCall> call = recording::PointerOf(record)) {
      replay.pointer.push_back({record.timeMs, *call});
    }
    runs.Take(record, replay.notes);
  }
  std::shared_ptr<RecordedStream> stream = runs.Finish();
  stream->beganWhileTracking = runs.BeganWhileTracking();
  config.recorded = stream;
  if (recording.truncated) replay.notes.push_back("the recording ends inside a record: that record is left out");
  return {std::move(replay), {}};
}

ReplayResult ReplayOfBytes(std::span<const uint8_t> bytes) {
  const recording::ParsedRecording parsed = recording::ParseRecording(bytes);
  // A parse failure returns the parser's error with no replay.
  if (!parsed.recording) return {std::nullopt, parsed.error};
  return ReplayOf(*parsed.recording);
}

}  // namespace wb::receiver
