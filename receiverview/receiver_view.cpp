/*
 * Turns what a driver publishes into the state an installer sees. Each Tick reads the status,
 * where a new session restarts everything, and re-reads identity and calibration only when their
 * version numbers move. It then feeds new input entries through SampleDecoder, whose link follows
 * the identity, while preMode shows tracking or calibrating. The samples update counters, the
 * latest spot and a one-second deque that yields the trail and the rate, and JudgeScreen turns
 * each new calibration into a verdict. While a recording runs, each tick appends the recorder's
 * new bytes until TakeRecordingBytes or StopRecording hands them out.
 */
#include "receiverview/receiver_view.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace wb::receiverview {
namespace {

using shared::view::Entry;
using shared::view::EntryKind;
using shared::view::LinkKind;

constexpr uint8_t kNoLight = 0xFF;
constexpr uint8_t kRecordMark = 0xFE;
constexpr size_t kRecordSize = 11;
constexpr size_t kLightByte = 9;
constexpr uint16_t kXMask = 0x2B71;
constexpr uint16_t kYMask = 0x5E17;
constexpr size_t kUsbReport = 9;
constexpr size_t kUsbCountByte = 7;
constexpr size_t kUsbHeaderPayload = 6;
constexpr int32_t kTracking = 9;
constexpr int32_t kCalibrating = 5;

// The drivers' raw ranges: what their intake accepts as a position.
struct RawRange {
  double maxU;
  double maxV;
};
// Exclusive upper limits of u and v after scaling; Complete also requires u to be above 1.
constexpr RawRange kUsbRange{2400, 2000};
constexpr RawRange kSerialRange{1023, 800};

}  // namespace

// --- samples ------------------------------------------------------------------------

void SampleDecoder::Reset(LinkKind link) {
  link_ = link;
  // Drops any half-read record, so bytes from the old link never join a record of the new one.
  recordLength_ = 0;
}

void SampleDecoder::Complete(uint32_t timeMs, const uint8_t* record, std::vector<CameraSample>& out) {
  // Record bytes 1–2 and 3–4 are big-endian words, masked with fixed values and then scaled: an
  // unmasked x of 3200 gives u = 100, and an unmasked y of 3200 gives v = 200.
  const uint16_t x = static_cast<uint16_t>(((record[1] << 8) | record[2]) ^ kXMask);
  const uint16_t y = static_cast<uint16_t>(((record[3] << 8) | record[4]) ^ kYMask);
  CameraSample sample;
  sample.timeMs = timeMs;
  sample.u = x / 32.0;
  sample.v = y / 16.0;
  sample.light = record[kLightByte] != 0;
  const RawRange range = link_ == LinkKind::kUsb ? kUsbRange : kSerialRange;
  // For USB, u = 2400 or v = 2000 is already out of range, as is any u of 1 or less; v = 0 stays
  // valid.
  sample.valid = sample.u < range.maxU && sample.v < range.maxV && sample.u > 1;
  out.push_back(sample);
}

void SampleDecoder::Feed(const Entry& entry, std::vector<CameraSample>& out) {
  const std::span<const uint8_t> bytes = entry.Bytes();
  if (link_ == LinkKind::kUsb) {
    // Only nine-byte reports count; byte 7 holds how many payload bytes follow byte 0, capped at
    // 6.
    if (bytes.size() != kUsbReport) return;
    const size_t count = std::min<size_t>(bytes[kUsbCountByte], kUsbHeaderPayload);
    // A report with one payload byte kNoLight is a no-light sample: light false, valid true, at
    // 0,0.
    if (count == 1 && bytes[1] == kNoLight) {
      out.push_back({entry.timeMs, false, true, 0, 0});
    } else if (count == kUsbHeaderPayload && bytes[1] == kRecordMark) {
      // A full header with the record mark fills record_[0..5]; a new header replaces any pending
      // one.
      std::copy_n(bytes.begin() + 1, kUsbHeaderPayload, record_.begin());
      recordLength_ = kUsbHeaderPayload;
    } else if (recordLength_ == kUsbHeaderPayload && count >= 5) {
      // The next report with at least five bytes supplies record_[6..10] and completes the
      // eleven-byte record; reports that match no case are ignored and leave a pending header in
      // place.
      std::copy_n(bytes.begin() + 1, 5, record_.begin() + kUsbHeaderPayload);
      Complete(entry.timeMs, record_.data(), out);
      recordLength_ = 0;
    }
    return;
  }
  // Until the identity names the link, no input is decoded.
  if (link_ != LinkKind::kSerial) return;
  for (const uint8_t byte : bytes) {
    if (recordLength_ == 0) {
      if (byte == kNoLight) out.push_back({entry.timeMs, false, true, 0, 0});
      // Between records only kNoLight and kRecordMark mean anything; the mark becomes record_[0].
      if (byte == kRecordMark) record_[recordLength_++] = byte;
      continue;  // any other byte between frames is skipped, as the driver does
    }
    // Inside a record every byte is data, even 0xFF or 0xFE, and a record may span entries; its
    // sample takes the time of the entry that completes it.
    record_[recordLength_++] = byte;
    if (recordLength_ == kRecordSize) {
      Complete(entry.timeMs, record_.data(), out);
      recordLength_ = 0;
    }
  }
}

// --- verdict ---------------------------------------------------------------------------

Verdict JudgeScreen(const shared::view::DriverCalibration& calibration) {
  Verdict verdict;
  const double width = calibration.GridWidth();
  const double height = calibration.GridHeight();
  // Without an outline, or with a grid that has no area, known stays false.
  if (calibration.outline.empty() || width <= 0 || height <= 0) return verdict;
  // Bounding box of the outline, in camera units.
  double minU = std::numeric_limits<double>::max(), maxU = std::numeric_limits<double>::lowest();
  double minV = minU, maxV = maxU;
  for (const CameraPoint& point : calibration.outline) {
    minU = std::min(minU, point.u);
    maxU = std::max(maxU, point.u);
    minV = std::min(minV, point.v);
    maxV = std::max(maxV, point.v);
  }
  verdict.known = true;
  // Example: width 1000, minU 50 and maxU 1020 give left 5 and right -2.
  verdict.marginPercent[static_cast<size_t>(Edge::kLeft)] = 100.0 * minU / width;
  verdict.marginPercent[static_cast<size_t>(Edge::kTop)] = 100.0 * minV / height;
  verdict.marginPercent[static_cast<size_t>(Edge::kRight)] = 100.0 * (width - maxU) / width;
  verdict.marginPercent[static_cast<size_t>(Edge::kBottom)] = 100.0 * (height - maxV) / height;
  // min_element takes the first of equal margins in Edge order (left, top, right, bottom); in the
  // example, right at -2 is the smallest, so inside is false.
  const auto smallest = std::min_element(verdict.marginPercent.begin(), verdict.marginPercent.end());
  verdict.smallestPercent = *smallest;
  verdict.smallestEdge = static_cast<Edge>(smallest - verdict.marginPercent.begin());
  verdict.inside = verdict.smallestPercent > 0;
  return verdict;
}

// --- the view --------------------------------------------------------------------------

ReceiverView::ReceiverView(std::optional<shared::SharedBlock> block) { SetBlock(block); }

void ReceiverView::SetBlock(std::optional<shared::SharedBlock> block) {
  block_ = block;
  // The reader skips to the present, so entries published before the view attached are not
  // replayed.
  reader_ = block ? std::make_unique<shared::view::ViewReader>(*block) : nullptr;
  if (reader_) reader_->SkipToNow();
  // With session_ at 0, the first present status that has another session restarts the view once
  // more.
  session_ = 0;
  Restart();
}

void ReceiverView::Restart() {
  const bool blockPresent = block_.has_value();
  // Replacing the whole state would lose blockPresent, so it is carried over.
  state_ = ViewState{};
  state_.blockPresent = blockPresent;
  // Zeroed versions make the next Tick re-read identity and calibration whenever the reader's
  // versions differ from 0.
  calibrationVersion_ = 0;
  identityVersion_ = 0;
  // With the link unknown, the decoder drops input until the identity arrives.
  link_ = LinkKind::kUnknown;
  decoder_.Reset(link_);
  lastSecond_.clear();
}

void ReceiverView::Tick(uint32_t nowMs) {
  if (!reader_) return;
  const shared::view::Status status = reader_->ReadStatus();
  // A new session means a driver started anew, so counters, trail and decoder start over.
  if (status.present && status.session != session_) {
    session_ = status.session;
    Restart();
  }
  state_.channelPresent = status.present;
  state_.driver = status.writer;
  state_.abnormal = status.light;
  // reader_ exists only with a block, so block_ holds a value here.
  state_.preMode = block_->PreModeValue();

  if (reader_->IdentityVersion() != identityVersion_) {
    if (std::optional<shared::view::BoardIdentity> identity = reader_->ReadIdentity()) {
      // The version is stored only after a successful read, so a failed read is tried again on the
      // next tick.
      identityVersion_ = reader_->IdentityVersion();
      if (identity->link != link_) {
        link_ = identity->link;
        decoder_.Reset(link_);
      }
      state_.identity = std::move(identity);
    }
  }
  if (reader_->CalibrationVersion() != calibrationVersion_) {
    if (std::optional<shared::view::DriverCalibration> calibration = reader_->ReadCalibration()) {
      calibrationVersion_ = reader_->CalibrationVersion();
      state_.verdict = JudgeScreen(*calibration);
      state_.calibration = std::move(calibration);
    }
  }

  const shared::view::Batch batch = reader_->Poll();
  // Entries lost to the reader add up across ticks.
  state_.dropped += batch.lost;
  std::vector<CameraSample> samples;
  // Answers to commands are no samples: only the stream of tracking and calibration is.
  const bool streaming = state_.preMode == kTracking || state_.preMode == kCalibrating;
  for (const Entry& entry : batch.entries) {
    if (entry.kind == EntryKind::kInput && streaming) decoder_.Feed(entry, samples);
  }
  for (const CameraSample& sample : samples) {
    ++state_.samples;
    // Only light samples outside the raw range count as invalid; no-light samples never do.
    if (sample.light && !sample.valid) ++state_.invalid;
    state_.light = sample.light;
    // spot follows each sample, so after the loop it reflects the last one.
    state_.spot.reset();
    if (sample.light && sample.valid) state_.spot = CameraPoint{sample.u, sample.v};
    lastSecond_.push_back(sample);
  }
  while (!lastSecond_.empty() && nowMs - lastSecond_.front().timeMs >= kTrailMs) lastSecond_.pop_front();
  // The rate counts every kept sample, light or not.
  state_.samplesPerSecond = static_cast<int>(lastSecond_.size());
  state_.trail.clear();
  for (const CameraSample& sample : lastSecond_) {
    if (sample.light && sample.valid) state_.trail.push_back({{sample.u, sample.v}, nowMs - sample.timeMs});
  }
  // With nothing in the last second, a stale light and spot are cleared.
  if (lastSecond_.empty()) {
    state_.light = false;
    state_.spot.reset();
  }

  // New recorder bytes pile up in pendingRecording_ until they are taken.
  if (recorder_) pendingRecording_ += recorder_->Poll(nowMs);
}

std::string ReceiverView::StartRecording(uint32_t nowMs, std::string started) {
  // Without a block no recorder starts and the header is empty; a second start replaces the
  // recorder, while bytes already gathered stay pending.
  if (!block_) return {};
  recorder_ = std::make_unique<recording::Recorder>(*block_);
  return recorder_->Start(nowMs, std::move(started));
}

std::string ReceiverView::TakeRecordingBytes() {
  std::string bytes;
  // Swapping hands out the pending bytes and empties them in one step.
  bytes.swap(pendingRecording_);
  return bytes;
}

std::string ReceiverView::StopRecording() {
  // The recorder goes first; the bytes the ticks gathered since the last take are returned.
  recorder_.reset();
  return TakeRecordingBytes();
}

std::string RecordingFileName(int year, int month, int day, int hour, int minute, int second) {
  char name[64];
  std::snprintf(name, sizeof name, "receiver-%04d-%02d-%02d-%02d%02d%02d.wbrec", year, month, day, hour, minute,
                second);
  return name;
}

}  // namespace wb::receiverview
