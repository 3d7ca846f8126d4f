#pragma once
// The arithmetic of the receiver's wire formats, shared by the drivers and
// the receiver model: the masks on sample words, the calibration block's
// checksum, the identification check word, the outline frame and the type
// reply. Pure functions, no OS calls.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace wb::link {

// --- samples -------------------------------------------------------------------

// The board XORs every sample word with these before sending it.
constexpr uint16_t kXMask = 0x2B71;
constexpr uint16_t kYMask = 0x5E17;

constexpr uint8_t kNoLightMarker = 0xFF;
constexpr uint8_t kSampleRecordMark = 0xFE;
constexpr size_t kSampleRecordSize = 11;  // mark, X hi/lo, Y hi/lo, 4 spare, LightByte, 1 spare
constexpr size_t kLightByteIndex = 9;

// Raw camera units: u = X / 32, v = Y / 16.
constexpr double kUPerXWord = 0.03125;
constexpr double kVPerYWord = 0.0625;

struct SampleWords {
  uint16_t x = 0;  // unmasked
  uint16_t y = 0;
};

// The unmasked words of record bytes 1..4 (X high, X low, Y high, Y low).
SampleWords UnmaskSampleWords(uint8_t xHigh, uint8_t xLow, uint8_t yHigh, uint8_t yLow);

// --- calibration block -------------------------------------------------------------

constexpr size_t kCalibrationBlockBytes = 256;
using CalibrationBlockBytes = std::array<uint8_t, kCalibrationBlockBytes>;
constexpr uint8_t kBlockFiller = 0x6F;  // 'o'

// (sum of bytes 0..254 + 99) mod 256: the value byte 255 must hold.
uint8_t BlockChecksum(std::span<const uint8_t, kCalibrationBlockBytes> block);
bool BlockChecksumHolds(std::span<const uint8_t, kCalibrationBlockBytes> block);

// --- identification block -----------------------------------------------------------

constexpr size_t kIdentificationBytes = 64;
using IdentificationBytes = std::array<uint8_t, kIdentificationBytes>;

// Sum over k = 1..61 of (byte[k-1] + 13) * (byte[k] + 3), in 32 bits; byte 62
// holds bits 8..15 of it and byte 63 bits 0..7.
uint32_t IdentificationCheckSum(std::span<const uint8_t, kIdentificationBytes> block);
// Writes bytes 62 and 63 from bytes 0..61.
void SealIdentification(std::span<uint8_t, kIdentificationBytes> block);
// The check word holds, or bytes 0..4 are all 0xFF (a blank block).
bool IdentificationValid(std::span<const uint8_t, kIdentificationBytes> block);

// --- outline frame -------------------------------------------------------------------

constexpr size_t kOutlineWords = 319;
constexpr size_t kOutlineFrameBytes = 2 * kOutlineWords + 2;  // words + sum word
constexpr size_t kSerialOutlineTrailer = 6;                   // six 'o' after the frame on serial links
constexpr uint32_t kOutlineKeyStart = 373;

// Word j = (k^3 + lower * 256 + upper) mod 65536 with k = 373 + j; lower and
// upper are the prepared (clamped) table entries.
uint16_t OutlineWord(size_t j, uint8_t lower, uint8_t upper);
// The lower * 256 + upper part of word j.
uint16_t OutlineWordPayload(size_t j, uint16_t word);
// 319 big-endian words, then their sum mod 65536, big-endian.
std::array<uint8_t, kOutlineFrameBytes> EncodeOutlineFrame(std::span<const uint8_t, kOutlineWords> lower,
                                                           std::span<const uint8_t, kOutlineWords> upper);
uint16_t OutlineFrameSum(std::span<const uint8_t, kOutlineFrameBytes> frame);
bool OutlineFrameSumHolds(std::span<const uint8_t, kOutlineFrameBytes> frame);

// --- type reply --------------------------------------------------------------------------

enum class TypeReplyForm { kComplement, kSum };

struct BoardType {
  uint8_t type = 0;
  uint8_t version = 0;
  std::optional<uint8_t> subVersion;  // sum form only
  TypeReplyForm form = TypeReplyForm::kComplement;
};

// Complement form (b0 + b2 = 255, b1 + b3 = 255) wins over the sum form
// (b0 + b1 + b2 = b3 without wrap-around); neither gives nullopt.
std::optional<BoardType> DecodeTypeReply(std::span<const uint8_t, 4> reply);
// The sum form needs type + version + sub-version <= 255; otherwise nullopt.
std::optional<std::array<uint8_t, 4>> EncodeTypeReply(const BoardType& type);

}  // namespace wb::link
