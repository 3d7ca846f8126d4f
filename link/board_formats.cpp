/*
 * Implements the receiver's wire arithmetic. Sample words are rebuilt big-endian and XOR-unmasked,
 * and the calibration and identification blocks get additive check values. Outline entries are
 * offset by a cube keyed to their position and summed into a trailer. The type reply is decoded or
 * built in one of two self-checking forms. Every function takes fixed-size spans, so a short
 * buffer cannot reach them.
 */
#include "link/board_formats.h"

namespace wb::link {

SampleWords UnmaskSampleWords(uint8_t xHigh, uint8_t xLow, uint8_t yHigh, uint8_t yLow) {
  // The high byte is shifted above the low byte before unmasking. Example: X bytes 0x2B and 0x71
  // give 0x2B71 ^ kXMask = 0.
  return {static_cast<uint16_t>(((xHigh << 8) | xLow) ^ kXMask), static_cast<uint16_t>(((yHigh << 8) | yLow) ^ kYMask)};
}

uint8_t BlockChecksum(std::span<const uint8_t, kCalibrationBlockBytes> block) {
  // Byte 255 is left out of the sum. Example: if bytes 0..254 all hold 1, the sum is 255 + 99 =
  // 354, stored as 354 mod 256 = 98.
  uint32_t sum = 99;
  for (size_t i = 0; i + 1 < kCalibrationBlockBytes; ++i) sum += block[i];
  return static_cast<uint8_t>(sum);
}

bool BlockChecksumHolds(std::span<const uint8_t, kCalibrationBlockBytes> block) {
  return block[kCalibrationBlockBytes - 1] == BlockChecksum(block);
}

uint32_t IdentificationCheckSum(std::span<const uint8_t, kIdentificationBytes> block) {
  uint32_t sum = 0;
  // Sums 61 products of neighbouring bytes and reads only bytes 0..61, so writing bytes 62 and 63
  // never changes the sum. Each term is at most 268 * 258 = 69144, and 61 such terms stay far
  // below 2^32.
  for (size_t k = 1; k <= 61; ++k) sum += (block[k - 1] + 13u) * (block[k] + 3u);
  return sum;
}

void SealIdentification(std::span<uint8_t, kIdentificationBytes> block) {
  const uint32_t sum = IdentificationCheckSum(block);
  block[62] = static_cast<uint8_t>(sum >> 8);
  block[63] = static_cast<uint8_t>(sum);
}

bool IdentificationValid(std::span<const uint8_t, kIdentificationBytes> block) {
  bool blank = true;
  // A blank block passes without its check word being read at all.
  for (size_t i = 0; i < 5; ++i) blank = blank && block[i] == 0xFF;
  if (blank) return true;
  const uint32_t sum = IdentificationCheckSum(block);
  return block[62] == static_cast<uint8_t>(sum >> 8) && block[63] == static_cast<uint8_t>(sum);
}

namespace {

uint16_t CubicKey(size_t j) {
  const uint32_t k = kOutlineKeyStart + static_cast<uint32_t>(j);
  return static_cast<uint16_t>(k * k * k);  // k <= 691, so k^3 fits 32 bits
}

}  // namespace

uint16_t OutlineWord(size_t j, uint8_t lower, uint8_t upper) {
  // The payload is added to the key and wraps mod 65536. OutlineWordPayload subtracts the same key
  // to recover the payload.
  return static_cast<uint16_t>(CubicKey(j) + lower * 256u + upper);
}

uint16_t OutlineWordPayload(size_t j, uint16_t word) { return static_cast<uint16_t>(word - CubicKey(j)); }

std::array<uint8_t, kOutlineFrameBytes> EncodeOutlineFrame(std::span<const uint8_t, kOutlineWords> lower,
                                                           std::span<const uint8_t, kOutlineWords> upper) {
  std::array<uint8_t, kOutlineFrameBytes> frame{};
  uint32_t sum = 0;
  for (size_t j = 0; j < kOutlineWords; ++j) {
    const uint16_t word = OutlineWord(j, lower[j], upper[j]);
    frame[2 * j] = static_cast<uint8_t>(word >> 8);
    frame[2 * j + 1] = static_cast<uint8_t>(word);
    // The sum is at most 319 * 65535, so the 32-bit total cannot overflow. Only its low 16 bits go
    // into the trailer.
    sum += word;
  }
  frame[kOutlineFrameBytes - 2] = static_cast<uint8_t>(sum >> 8);
  frame[kOutlineFrameBytes - 1] = static_cast<uint8_t>(sum);
  return frame;
}

uint16_t OutlineFrameSum(std::span<const uint8_t, kOutlineFrameBytes> frame) {
  uint32_t sum = 0;
  // The sum is recomputed from the frame's big-endian bytes and truncated to 16 bits, so it
  // matches what EncodeOutlineFrame stored for an unchanged frame.
  for (size_t j = 0; j < kOutlineWords; ++j) sum += (frame[2 * j] << 8) | frame[2 * j + 1];
  return static_cast<uint16_t>(sum);
}

bool OutlineFrameSumHolds(std::span<const uint8_t, kOutlineFrameBytes> frame) {
  const uint16_t stored = static_cast<uint16_t>((frame[kOutlineFrameBytes - 2] << 8) | frame[kOutlineFrameBytes - 1]);
  return stored == OutlineFrameSum(frame);
}

std::optional<BoardType> DecodeTypeReply(std::span<const uint8_t, 4> reply) {
  // The complement form is checked first, so a reply that fits both forms decodes as complement,
  // e.g. 0x41 0x02 0xBE 0xFD. Integer promotion keeps the sums from wrapping.
  if (reply[0] + reply[2] == 255 && reply[1] + reply[3] == 255) {
    return BoardType{reply[0], reply[1], std::nullopt, TypeReplyForm::kComplement};
  }
  if (reply[0] + reply[1] + reply[2] == reply[3]) {
    return BoardType{reply[0], reply[1], reply[2], TypeReplyForm::kSum};
  }
  return std::nullopt;
}

std::optional<std::array<uint8_t, 4>> EncodeTypeReply(const BoardType& type) {
  if (type.form == TypeReplyForm::kComplement) {
    return std::array<uint8_t, 4>{type.type, type.version, static_cast<uint8_t>(255 - type.type),
                                  static_cast<uint8_t>(255 - type.version)};
  }
  // A missing sub-version counts as 0, both in the sum and in byte 2.
  const uint8_t sub = type.subVersion.value_or(0);
  const unsigned sum = type.type + type.version + sub;
  if (sum > 255) return std::nullopt;
  return std::array<uint8_t, 4>{type.type, type.version, sub, static_cast<uint8_t>(sum)};
}

}  // namespace wb::link
