/*
 * Carries out the board declared in receiver_board.h, plus free helpers that build calibration and
 * identification blocks. Receive first advances time, then hands each host byte to Command, or to
 * Data while a command's argument block is being collected; FinishData acts on a completed block.
 * Advance moves the board's clock: it either emits camera samples on the sample clock and applies
 * script events, or plays a recorded stream. Replies, samples and markers pile up in output_ until
 * TakeOutput hands them over. NextEventAt tells the caller when Advance next has work.
 */
#include "sim/receiver/receiver_board.h"

#include <algorithm>
#include <cmath>

#include "link/board_features.h"

namespace wb::receiver {
namespace {

constexpr uint8_t kFiller = link::kBlockFiller;
constexpr uint8_t kUploadStored = '3';
constexpr uint8_t kOutlineReplyMark = 0xBB;
constexpr uint8_t kOutlineAccepted = 0x11;
constexpr uint8_t kOutlineRejected = 0x22;
constexpr uint8_t kGarbageByte = 0x5A;  // neither a record mark nor a marker
constexpr size_t kRegisterArgumentBytes = 3;

// Stores trunc(value * 65), clamped to 0..65535, low byte first: u = 100.5 gives 6532 = 0x1984, so
// block[at] = 0x84 and block[at + 1] = 0x19; negative values become 0.
void PutWord(CalibrationBlockBytes& block, size_t at, double cameraValue) {
  const double scaled = std::clamp(std::trunc(cameraValue * 65.0), 0.0, 65535.0);
  const auto word = static_cast<uint16_t>(scaled);
  block[at] = static_cast<uint8_t>(word);
  block[at + 1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

CalibrationBlockBytes BlankCalibrationBlock() {
  CalibrationBlockBytes block;
  block.fill(kFiller);
  block.back() = link::BlockChecksum(block);
  return block;
}

CameraParameters CameraForType(uint8_t type) {
  const auto usb = link::FeaturesOfType(type, link::LinkKind::kUsb);
  const auto serial = link::FeaturesOfType(type, link::LinkKind::kSerial);
  // The type must be known to both link kinds, otherwise a default-constructed CameraParameters is
  // returned.
  if (!usb || !serial) return CameraParameters{};
  // Span of one axis as node count times step, e.g. 8 nodes of 100 give 800.
  const auto extent = [](int32_t count, int32_t step) { return static_cast<double>(count) * step; };
  return AimedCamera(std::min(extent(usb->uNodeCount, usb->uNodeStep), extent(serial->uNodeCount, serial->uNodeStep)),
                     std::min(extent(usb->vNodeCount, usb->vNodeStep), extent(serial->vNodeCount, serial->vNodeStep)));
}

CameraParameters CameraOf(const BoardConfig& config) { return config.camera.value_or(CameraForType(config.type.type)); }

BoardConfig CalibratedBoardConfig(int refNx, int refNy, int sideSpace) {
  BoardConfig config;
  // The block comes from the default config's camera, so a caller that later changes camera or
  // type keeps a block for the old camera.
  config.calibration = GridCalibrationBlock(CameraModel(CameraOf(config)), refNx, refNy, sideSpace);
  return config;
}

CalibrationBlockBytes GridCalibrationBlock(const CameraModel& camera, int refNx, int refNy, int sideSpace) {
  // A layout outside 3..7 targets per axis or a side space outside 1..255 yields the blank block.
  if (refNx < 3 || refNx > 7 || refNy < 3 || refNy > 7 || sideSpace < 1 || sideSpace > 255) {
    return BlankCalibrationBlock();
  }
  const CameraParameters& p = camera.Parameters();
  const std::vector<ScreenPoint> targets =
      TargetPositions(refNx, refNy, sideSpace, static_cast<int>(p.screenWidth), static_cast<int>(p.screenHeight));
  CalibrationBlockBytes block;
  block.fill(kFiller);
  block[0] = static_cast<uint8_t>(refNy);
  block[1] = static_cast<uint8_t>(sideSpace);
  // Integer ratio of the grid sides times ten: 4 by 3 gives 13.
  block[2] = static_cast<uint8_t>(refNx * 10 / refNy);
  // All n u words come first, from byte 3, then all n v words; with 12 targets, u fills bytes
  // 3..26 and v fills bytes 27..50.
  const size_t n = targets.size();
  for (size_t k = 0; k < n; ++k) {
    const CameraPoint point = camera.Project(targets[k].x, targets[k].y);
    PutWord(block, 3 + 2 * k, point.u);
    PutWord(block, 3 + 2 * n + 2 * k, point.v);
  }
  // The checksum is computed last, over every byte already placed.
  block.back() = link::BlockChecksum(block);
  return block;
}

IdentificationBytes DefaultIdentification() {
  IdentificationBytes block{};
  const uint8_t head[] = {0x5A, 0x20, 0x24, 0x11, 0x05, 0x01};
  std::copy(std::begin(head), std::end(head), block.begin());
  for (size_t i = std::size(head); i < 62; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
  // Sealing must follow the fill, since the check word covers the bytes before it.
  link::SealIdentification(block);
  return block;
}

ReceiverBoard::ReceiverBoard(BoardConfig config)
    : config_(std::move(config)), camera_(CameraOf(config_), config_.noiseSeed), calibration_(config_.calibration) {
  // The clamp keeps SampleTime's division away from zero and caps the rate at one sample per
  // millisecond.
  config_.sampleRateHz = std::clamp(config_.sampleRateHz, 1.0, 1000.0);
  streaming_ = config_.startStreaming;
}

void ReceiverBoard::SetScript(PenTimeline script, BoardTime origin) {
  script_ = std::move(script);
  scriptOrigin_ = origin;
  // A new script replays its stray-light events from the first.
  nextStrayEvent_ = 0;
}

// --- input ------------------------------------------------------------------

void ReceiverBoard::Receive(BoardTime now, std::span<const uint8_t> bytes) {
  // Advancing first queues everything due before these bytes ahead of any reply they trigger.
  Advance(now);
  if (removed_ || bytes.empty()) return;
  // A block that stopped half-way is given up, as the board's own firmware
  // would after a pause, so the next byte is read as a command again.
  if (expect_ != Expect::kCommand && now - lastInput_ > config_.dataTimeoutMs) expect_ = Expect::kCommand;
  lastInput_ = now;
  for (const uint8_t byte : bytes) {
    if (removed_) return;  // pulled out half-way through the host's write
    if (expect_ == Expect::kCommand) {
      Command(now, byte);
    } else {
      Data(now, byte);
    }
  }
}

void ReceiverBoard::ForgetCommands() {
  // The last record stays because Data and filler runs still append to commands_.back().
  if (commands_.size() > 1) commands_.erase(commands_.begin(), commands_.end() - 1);
}

void ReceiverBoard::Command(BoardTime now, uint8_t byte) {
  // Filler after 'R' or after filler extends the previous record, so "ooo" is one record and
  // "Rooo" puts the filler into the 'R' record.
  if (byte == kFiller && inFillerRun_ && !commands_.empty()) {
    commands_.back().data.push_back(byte);
    return;
  }
  commands_.push_back({now, byte, {}});
  inFillerRun_ = byte == 'R' || byte == kFiller;
  // The arrival is counted even when the fault is an unplug.
  const std::optional<CommandFault> fault = ArrivalFault(byte);
  if (fault && fault->kind == CommandFault::Kind::kUnplug) {
    removed_ = true;
    return;
  }
  // The map is rewritten on every arrival, so a fault on one arrival never carries over to a later
  // one, yet it still covers the reply FinishData sends for this arrival.
  if (fault) {
    replyFaults_[byte] = *fault;
  } else {
    replyFaults_.erase(byte);
  }

  switch (byte) {
    case 'T': {
      const auto encoded = link::EncodeTypeReply(config_.type);
      // A configured reply wins; otherwise the encoded type; otherwise four zero bytes when the
      // type cannot be encoded.
      const std::array<uint8_t, 4> reply =
          config_.faults.typeReply.value_or(encoded.value_or(std::array<uint8_t, 4>{}));
      Reply(now, byte, {reply.begin(), reply.end()});
      break;
    }
    case 'p':
      // Holding a recorded run sends what was in flight, stamped now, and ends the run.
      if (streaming_ && run_) {
        for (Emission emission : run_->inFlightAtHold) {
          emission.at = now;
          output_.push_back(std::move(emission));
        }
        run_ = nullptr;
      }
      if (!config_.faults.ignoresHold) streaming_ = false;
      break;
    case 'r':
      if (fault && fault->kind == CommandFault::Kind::kSilent) break;
      // An 'r' while already streaming leaves the sample clock untouched.
      if (!streaming_) {
        streaming_ = true;
        streamStart_ = now;
        // Sample 1 falls one period after the start, e.g. 10 ms at 100 Hz.
        nextSample_ = 1;
        if (config_.recorded) StartRecordedRun(now);
        // The stream is the run command's answer: a fault on it lasts until the board is held again.
        runBytesLeft_.reset();
        if (fault && fault->kind == CommandFault::Kind::kPartial) runBytesLeft_ = fault->keepBytes;
        garbageRun_ = fault && fault->kind == CommandFault::Kind::kGarbage;
      }
      break;
    case 'e': Reply(now, byte, {config_.identification.begin(), config_.identification.end()}); break;
    case 'd': {
      calibrationAsked_ = true;
      CalibrationBlockBytes reply = calibration_;
      // Only the last byte changes; 0xFF wraps to 0x00.
      if (config_.faults.wrongCalibrationChecksum) ++reply.back();
      Reply(now, byte, {reply.begin(), reply.end()});
      break;
    }
    case 'v':
      expect_ = Expect::kUploadBlock;
      expectBytes_ = link::kCalibrationBlockBytes;
      break;
    case 'g':
      // The acknowledgement goes out before the frame is received.
      Reply(now, byte, {kOutlineReplyMark, config_.type.type, config_.type.version});
      expect_ = Expect::kOutlineFrame;
      // A longer configured frame is collected whole, but FinishData checks only its first
      // link::kOutlineFrameBytes.
      expectBytes_ = std::max(config_.outlineFrameBytes, link::kOutlineFrameBytes);
      break;
    case 'c':
      expect_ = Expect::kRegister;
      expectBytes_ = kRegisterArgumentBytes;
      break;
    case '8':
      // '8' 0x01 / '8' 0x00 switch the sensitivity; a bare '8' (a request
      // code) is followed by something else, which is then a command again.
      expect_ = Expect::kSensitivity;
      expectBytes_ = 1;
      break;
    case 'R':
      // Stops the stream and resets sensitivity but leaves the stored calibration, outline and
      // registers alone.
      streaming_ = false;
      highSensitivity_ = false;
      break;
    // ApplyScriptEvents clears the stray light once this time passes.
    case 'B': backgroundDetectEndsAt_ = now + config_.backgroundDetectMs; break;
    default:
      // 'j', '7', '5', '6', filler and unknown bytes: recorded, nothing else.
      break;
  }
  // Any command drops a half-collected block.
  data_.clear();
  dataSince_ = now;
}

std::optional<CommandFault> ReceiverBoard::ArrivalFault(uint8_t byte) {
  // Pre-increment makes the first arrival number 1, matching CommandFault::firstArrival.
  const uint32_t arrival = ++arrivals_[byte];
  // Faults are checked in list order; the first that covers wins.
  for (const CommandFault& fault : config_.faults.commandFaults) {
    if (fault.Covers(byte, arrival)) return fault;
  }
  return std::nullopt;
}

void ReceiverBoard::Data(BoardTime now, uint8_t byte) {
  if (expect_ == Expect::kSensitivity) {
    expect_ = Expect::kCommand;
    // Only 0 or 1 is an argument, recorded on the '8' record; any other byte is processed as a
    // fresh command.
    if (byte <= 1) {
      commands_.back().data.push_back(byte);
      highSensitivity_ = byte == 1;
    } else {
      Command(now, byte);
    }
    return;
  }
  data_.push_back(byte);
  commands_.back().data.push_back(byte);
  // The block completes on its exact length.
  if (data_.size() == expectBytes_) FinishData(now);
}

void ReceiverBoard::FinishData(BoardTime now) {
  // expect_ is read before being reset, so the switch still knows which block ended.
  const Expect finished = expect_;
  expect_ = Expect::kCommand;
  switch (finished) {
    case Expect::kUploadBlock:
      // The uploaded block is stored without checking its checksum.
      std::copy(data_.begin(), data_.end(), calibration_.begin());
      Reply(now, 'v', {kUploadStored});
      break;
    case Expect::kOutlineFrame: {
      const std::span<const uint8_t, link::kOutlineFrameBytes> frame(data_.data(), link::kOutlineFrameBytes);
      const bool good = link::OutlineFrameSumHolds(frame);
      if (good) {
        StoredOutline outline;
        for (size_t j = 0; j < link::kOutlineWords; ++j) {
          const uint16_t payload =
              link::OutlineWordPayload(j, static_cast<uint16_t>((frame[2 * j] << 8) | frame[2 * j + 1]));
          outline.lower[j] = static_cast<uint8_t>(payload >> 8);
          outline.upper[j] = static_cast<uint8_t>(payload);
        }
        outline_ = outline;
      }
      const uint8_t answer = good ? kOutlineAccepted : kOutlineRejected;
      Reply(now, 'g', {answer, answer, answer, answer});
      break;
    }
    case Expect::kRegister:
      // Register index, then a big-endian value: 0x10 0x01 0x2C sets register 0x10 to 300, and the
      // three bytes are echoed.
      registers_[data_[0]] = static_cast<uint16_t>((data_[1] << 8) | data_[2]);
      Reply(now, 'c', {data_[0], data_[1], data_[2]});
      break;
    case Expect::kCommand:
    case Expect::kSensitivity: break;
  }
  data_.clear();
}

void ReceiverBoard::Reply(BoardTime now, uint8_t command, std::vector<uint8_t> bytes) {
  if (const auto fault = replyFaults_.find(command); fault != replyFaults_.end()) {
    switch (fault->second.kind) {
      case CommandFault::Kind::kSilent: return;
      // A keepBytes of 0 empties the reply, which is then not queued at all.
      case CommandFault::Kind::kPartial: bytes.resize(std::min(bytes.size(), fault->second.keepBytes)); break;
      case CommandFault::Kind::kGarbage: std::fill(bytes.begin(), bytes.end(), kGarbageByte); break;
      case CommandFault::Kind::kUnplug: break;
    }
  }
  if (!bytes.empty()) output_.push_back({Emission::Kind::kReply, now, std::move(bytes)});
}

// --- time ---------------------------------------------------------------------

BoardTime ReceiverBoard::SampleTime(uint64_t index) const {
  // Sample index times the period, rounded: index 3 at 100 Hz is 30 ms after the start; index 1 at
  // 60 Hz is llround(16.67) = 17 ms.
  return streamStart_ +
         static_cast<BoardTime>(std::llround(static_cast<double>(index) * 1000.0 / config_.sampleRateHz));
}

bool ReceiverBoard::StreamStopped(BoardTime at) const {
  // Comparing the optional with 0 holds only when a cut is set and fully spent.
  return (config_.faults.streamStopsAt && at >= *config_.faults.streamStopsAt) || runBytesLeft_ == 0u;
}

void ReceiverBoard::ApplyScriptEvents(BoardTime now) {
  // Events are taken in list order while due, so the last due one sets the stray light.
  while (nextStrayEvent_ < script_.strayLight.size() && scriptOrigin_ + script_.strayLight[nextStrayEvent_].at <= now) {
    strayLight_ = script_.strayLight[nextStrayEvent_].where;
    ++nextStrayEvent_;
  }
  // The end of a background detect clears stray light, including light set by the script.
  if (backgroundDetectEndsAt_ && *backgroundDetectEndsAt_ <= now) {
    strayLight_.reset();
    backgroundDetectEndsAt_.reset();
  }
  if (script_.unplugAt && scriptOrigin_ + *script_.unplugAt <= now) removed_ = true;
  if (config_.faults.removeAt && *config_.faults.removeAt <= now) removed_ = true;
}

void ReceiverBoard::StartRecordedRun(BoardTime now) {
  const std::vector<RecordedRun>& runs = config_.recorded->runs;
  // Before 'd' has come, a recording begun while tracking plays markers without using up a run.
  darkRun_ = config_.recorded->beganWhileTracking && !calibrationAsked_;
  run_ = !darkRun_ && runsStarted_ < runs.size() ? &runs[runsStarted_] : nullptr;
  if (!darkRun_) ++runsStarted_;
  runStart_ = now;
  nextEmission_ = 0;
  nextStep_ = 0;
  hostStepAt_.reset();
}

// The run's host steps, emissions and unplugging, in time order; a step
// comes before the emission it is due before.
void ReceiverBoard::PlayRecorded(BoardTime now) {
  constexpr BoardTime kNever = UINT64_MAX;
  // A dark run sends a no-light marker on every sample tick.
  while (darkRun_ && streaming_ && !removed_ && SampleTime(nextSample_) <= now) {
    output_.push_back({Emission::Kind::kNoLight, SampleTime(nextSample_), {link::kNoLightMarker}});
    ++nextSample_;
  }
  // Play pauses while a host step awaits HostStepDone.
  while (run_ && streaming_ && !removed_ && !hostStepAt_) {
    const HostStep* step = nextStep_ < run_->steps.size() ? &run_->steps[nextStep_] : nullptr;
    const Emission* next = nextEmission_ < run_->emissions.size() ? &run_->emissions[nextEmission_] : nullptr;
    const BoardTime emissionAt = next ? next->at : kNever;
    BoardTime stepAt = step ? step->at : kNever;
    // A step due before the next emission never comes after it.
    if (step && step->beforeEmission <= nextEmission_) stepAt = std::min(stepAt, emissionAt);
    // An unplug due before the next step or emission removes the board once its time passes; until
    // then nothing after it is played.
    if (run_->unplugAt && *run_->unplugAt < std::min(stepAt, emissionAt)) {
      if (runStart_ + *run_->unplugAt <= now) removed_ = true;
      break;
    }
    const BoardTime at = std::min(stepAt, emissionAt);
    // Nothing left, or the next item lies in the future.
    if (at == kNever || runStart_ + at > now) break;
    // On a tie the host step goes first.
    if (stepAt <= emissionAt) {
      ++nextStep_;
      // The wait is set before the listener runs, so a listener that calls HostStepDone at once
      // clears it again.
      if (hostSteps_ && hostStepPacing_ == HostStepPacing::kAwaitDone) hostStepAt_ = runStart_ + at;
      if (hostSteps_) hostSteps_(*step);
      continue;
    }
    Emission out = *next;
    // Recorded times are relative to the run; this moves them onto the board's clock.
    out.at = runStart_ + next->at;
    output_.push_back(std::move(out));
    ++nextEmission_;
  }
}

void ReceiverBoard::HostStepDone(BoardTime now) {
  if (!hostStepAt_) return;
  // Shifts the rest of the run by the step's delay: due at 500, done at 650, so runStart_ moves
  // 150 later; done early shifts nothing.
  runStart_ += std::max(now, *hostStepAt_) - *hostStepAt_;
  hostStepAt_.reset();
}

bool ReceiverBoard::RecordingPlayed() const {
  if (!config_.recorded) return false;
  // A removed board counts as finished.
  if (removed_) return true;
  if (runsStarted_ < config_.recorded->runs.size()) return false;
  return !run_ || (nextEmission_ == run_->emissions.size() && nextStep_ == run_->steps.size());
}

std::optional<BoardTime> ReceiverBoard::NextRecordedAt() const {
  // A dark run's next event is its next marker tick.
  if (darkRun_ && streaming_ && !removed_) return SampleTime(nextSample_);
  if (!run_ || !streaming_ || removed_ || hostStepAt_) return std::nullopt;
  std::optional<BoardTime> next;
  const auto consider = [&next](BoardTime at) {
    if (!next || at < *next) next = at;
  };
  if (nextStep_ < run_->steps.size()) consider(runStart_ + run_->steps[nextStep_].at);
  if (nextEmission_ < run_->emissions.size()) consider(runStart_ + run_->emissions[nextEmission_].at);
  if (run_->unplugAt) consider(runStart_ + *run_->unplugAt);
  return next;
}

void ReceiverBoard::Advance(BoardTime now) {
  // The clock never moves backwards, even if a caller passes an earlier time.
  now = std::max(now, now_);
  // A recorded board sends no camera samples and applies script events only once, at now.
  if (config_.recorded) {
    PlayRecorded(now);
    ApplyScriptEvents(now);
    now_ = now;
    return;
  }
  // Script events apply at each sample's own time, so stray light or an unplug takes effect
  // between samples; the index still advances while the stream is stopped.
  while (!removed_ && streaming_ && SampleTime(nextSample_) <= now) {
    const BoardTime at = SampleTime(nextSample_);
    ApplyScriptEvents(at);
    if (!removed_ && !StreamStopped(at)) EmitSample(at);
    ++nextSample_;
  }
  ApplyScriptEvents(now);
  now_ = now;
}

std::optional<BoardTime> ReceiverBoard::NextEventAt() const {
  if (removed_) return std::nullopt;
  if (config_.recorded) {
    std::optional<BoardTime> next = NextRecordedAt();
    // A pending background-detect end can come sooner than the recording.
    if (backgroundDetectEndsAt_ && (!next || *backgroundDetectEndsAt_ < *next)) next = backgroundDetectEndsAt_;
    return next;
  }
  std::optional<BoardTime> next;
  const auto consider = [&next](BoardTime at) {
    if (!next || at < *next) next = at;
  };
  // A stopped stream schedules no samples, though Advance still steps its clock.
  if (streaming_ && !StreamStopped(SampleTime(nextSample_))) consider(SampleTime(nextSample_));
  if (backgroundDetectEndsAt_) consider(*backgroundDetectEndsAt_);
  if (nextStrayEvent_ < script_.strayLight.size()) consider(scriptOrigin_ + script_.strayLight[nextStrayEvent_].at);
  if (script_.unplugAt) consider(scriptOrigin_ + *script_.unplugAt);
  if (config_.faults.removeAt) consider(*config_.faults.removeAt);
  return next;
}

void ReceiverBoard::EmitSample(BoardTime at) {
  std::optional<ScreenPoint> spot = strayLight_;
  uint8_t light = config_.strayLightByte;
  // Stray light overrides the pen; the pen is only looked at once the script's origin is reached.
  if (!spot && at >= scriptOrigin_) {
    spot = script_.PenAt(at - scriptOrigin_);
    light = config_.penLightByte;
  }
  std::optional<CameraPoint> seen;
  if (spot) seen = camera_.Observe(spot->x, spot->y);
  // No spot, or a spot the camera does not see, gives a no-light marker.
  if (!seen) {
    output_.push_back({Emission::Kind::kNoLight, at, {link::kNoLightMarker}});
  } else {
    const CameraWords words = WordsOf(*seen);
    const uint16_t x = words.x ^ link::kXMask;
    const uint16_t y = words.y ^ link::kYMask;
    // Spare bytes: the spot's size in sensor cells, then zeros; the last
    // byte counts records.
    output_.push_back(
        {Emission::Kind::kSample,
         at,
         {link::kSampleRecordMark, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8),
          static_cast<uint8_t>(y), 4, 4, 0, 0, static_cast<uint8_t>(std::max<uint8_t>(light, 1)), sequence_++}});
  }
  // The faults below apply to whichever record was just queued.
  Emission& record = output_.back();
  if (garbageRun_) {
    record.kind = Emission::Kind::kGarbage;
    std::fill(record.bytes.begin(), record.bytes.end(), kGarbageByte);
  }
  if (runBytesLeft_) {
    // A cut of 15 lets an 11-byte record through whole, trims the next to 4 bytes, and
    // StreamStopped then halts the stream.
    record.bytes.resize(std::min(record.bytes.size(), *runBytesLeft_));
    *runBytesLeft_ -= record.bytes.size();
  }
  if (config_.faults.garbageBetweenFrames) output_.push_back({Emission::Kind::kGarbage, at, {kGarbageByte}});
}

std::vector<Emission> ReceiverBoard::TakeOutput() {
  std::vector<Emission> out;
  // Swapping leaves output_ empty for the next batch.
  out.swap(output_);
  return out;
}

}  // namespace wb::receiver
