/*
 * Pins the board's byte formats with worked values: the calibration block checksum, the
 * identification check word with its blank-block exception, the outline frame's cubic-keyed words
 * and closing sum, the two accepted forms of the 4-byte type reply with their round trip, and the
 * unmasking of sample words. Each expected value is computed by hand, so a change in any formula
 * shows up as a concrete byte mismatch.
 */
#include "link/board_formats.h"

#include <gtest/gtest.h>

#include <array>

namespace wb::link {
namespace {

TEST(BoardFormats, BlockChecksumOfTheBlankFillerIsF4) {
  std::array<uint8_t, kCalibrationBlockBytes> block;
  block.fill(0x6F);  // 255 x 0x6F sums to 0x91; + 99 gives 0xF4
  EXPECT_EQ(BlockChecksum(block), 0xF4);
  // Byte 255 still holds the filler, not 0xF4, so the stored checksum does not match.
  EXPECT_FALSE(BlockChecksumHolds(block));
  // Writing the checksum into byte 255 leaves the sum unchanged, so byte 255 is not among the
  // summed bytes.
  block[255] = 0xF4;
  EXPECT_TRUE(BlockChecksumHolds(block));
}

TEST(BoardFormats, IdentificationCheckWordCoversBytes0To61) {
  std::array<uint8_t, kIdentificationBytes> block{};
  // All zero: 61 terms of 13 * 3 = 2379 = 0x094B.
  EXPECT_EQ(IdentificationCheckSum(block), 2379u);
  EXPECT_FALSE(IdentificationValid(block));
  SealIdentification(block);
  // The check word is stored high byte first: 2379 = 0x094B gives 0x09, then 0x4B.
  EXPECT_EQ(block[62], 0x09);
  EXPECT_EQ(block[63], 0x4B);
  EXPECT_TRUE(IdentificationValid(block));

  block[61] = 1;  // the last covered byte changes the word
  EXPECT_FALSE(IdentificationValid(block));

  std::array<uint8_t, kIdentificationBytes> blank;
  blank.fill(0xFF);
  blank[62] = blank[63] = 0;
  // A blank block passes even though its check word is zero.
  EXPECT_TRUE(IdentificationValid(blank)) << "bytes 0..4 all 0xFF is a blank block";
}

TEST(BoardFormats, OutlineFrameCarriesCubicKeysAndTheirSum) {
  std::array<uint8_t, kOutlineWords> lower{}, upper{};
  lower[311] = 10, upper[311] = 11, lower[312] = 115, upper[312] = 30;
  const auto frame = EncodeOutlineFrame(lower, upper);

  // 373^3 = 51895117 = 0xDB4D mod 65536.
  EXPECT_EQ(frame[0], 0xDB);
  EXPECT_EQ(frame[1], 0x4D);
  const uint32_t k311 = 373 + 311;
  // Word j carries (373 + j) cubed plus lower * 256 + upper, cut to 16 bits; OutlineWordPayload
  // strips the cubic key off again.
  const uint16_t word311 = static_cast<uint16_t>(k311 * k311 * k311 + 10 * 256 + 11);
  EXPECT_EQ((frame[622] << 8) | frame[623], word311);
  EXPECT_EQ(OutlineWordPayload(311, word311), 10 * 256 + 11);

  uint32_t sum = 0;
  for (size_t j = 0; j < kOutlineWords; ++j) sum += (frame[2 * j] << 8) | frame[2 * j + 1];
  EXPECT_EQ((frame[638] << 8) | frame[639], sum & 0xFFFF);
  EXPECT_TRUE(OutlineFrameSumHolds(frame));

  auto broken = frame;
  // One flipped bit in any data byte must break the sum.
  broken[100] ^= 0x01;
  EXPECT_FALSE(OutlineFrameSumHolds(broken));
}

struct TypeCase {
  std::array<uint8_t, 4> reply;
  std::optional<BoardType> expected;
};

TEST(BoardFormats, TypeRepliesDecodeInEitherForm) {
  const TypeCase cases[] = {
      {{0x41, 0x10, 0xBE, 0xEF}, BoardType{0x41, 0x10, std::nullopt, TypeReplyForm::kComplement}},
      {{0x30, 0x01, 0x02, 0x33}, BoardType{0x30, 0x01, 0x02, TypeReplyForm::kSum}},
      {{0x40, 0x00, 0xBF, 0xFF}, BoardType{0x40, 0x00, std::nullopt, TypeReplyForm::kComplement}},
      {{0x41, 0x10, 0x00, 0x00}, std::nullopt},
      {{0xF0, 0x10, 0x10, 0x10}, std::nullopt},  // the sum 0x110 does not wrap to 0x10
  };
  for (const TypeCase& c : cases) {
    const auto decoded = DecodeTypeReply(c.reply);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << int(c.reply[0]);
    if (!decoded) continue;
    EXPECT_EQ(decoded->type, c.expected->type);
    EXPECT_EQ(decoded->version, c.expected->version);
    EXPECT_EQ(decoded->subVersion, c.expected->subVersion);
    EXPECT_EQ(decoded->form, c.expected->form);
    EXPECT_EQ(EncodeTypeReply(*decoded), c.reply) << "encoding gives the same bytes back";
  }
  // 0xF0 + 0x10 + 0x10 = 0x110 does not fit the fourth byte, so the sum form cannot be encoded.
  EXPECT_FALSE(EncodeTypeReply({0xF0, 0x10, 0x10, TypeReplyForm::kSum})) << "sum above 255";
}

TEST(BoardFormats, SampleWordsAreUnmaskedWithXMaskAndYMask) {
  const SampleWords words = UnmaskSampleWords(0x2B, 0x71, 0x5E, 0x17);
  EXPECT_EQ(words.x, 0);
  EXPECT_EQ(words.y, 0);
  const SampleWords other = UnmaskSampleWords(0x00, 0x00, 0xFF, 0xFF);
  EXPECT_EQ(other.x, 0x2B71);
  EXPECT_EQ(other.y, 0xA1E8);
}

}  // namespace
}  // namespace wb::link
