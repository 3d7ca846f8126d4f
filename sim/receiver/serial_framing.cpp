/*
 * Reads the receiver's serial byte stream back into frames: a no-light marker is an idle frame,
 * and a sample mark starts a sample record that completes after its full size. Partial records
 * stay in pending_ across calls to Feed, so a record split between two reads still decodes.
 * LineBytes returns an emission's bytes as they are.
 */
#include "sim/receiver/serial_framing.h"

namespace wb::receiver::serial {

std::vector<uint8_t> LineBytes(const Emission& emission) { return emission.bytes; }

std::vector<Frame> FrameReader::Feed(const uint8_t* bytes, size_t count) {
  std::vector<Frame> frames;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (pending_.empty()) {
      if (byte == link::kNoLightMarker) {
        frames.push_back({});
      } else if (byte == link::kSampleRecordMark) {
        pending_.push_back(byte);
      } else {
        // Between frames, any byte that starts neither kind of frame is counted and dropped.
        ++skipped_;
      }
      continue;
    }
    pending_.push_back(byte);
    if (pending_.size() == link::kSampleRecordSize) {
      // The x and y words are unmasked from bytes 1 to 4, and the light byte is read at
      // kLightByteIndex.
      const link::SampleWords words = link::UnmaskSampleWords(pending_[1], pending_[2], pending_[3], pending_[4]);
      frames.push_back({true, words.x, words.y, pending_[link::kLightByteIndex]});
      pending_.clear();
    }
  }
  return frames;
}

}  // namespace wb::receiver::serial
