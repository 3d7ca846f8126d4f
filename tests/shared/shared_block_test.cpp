/*
 * Checks the shared block's fixed name, size and protection, and that SharedBlock writes each
 * field at its fixed byte offset as a 32-bit word or a single byte. Each test lays a SharedBlock
 * over a PrivateBlock's memory, writes through its setters and then reads the raw bytes back. The
 * tests therefore fix the layout itself rather than only checking that a value written through an
 * accessor reads back through the same accessor.
 */
#include "shared/shared_block.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>

namespace wb::shared {
namespace {

// Copies four bytes at any byte offset into a host-order int32_t; memcpy avoids an unaligned,
// type-punned read at offsets such as 0x934.
int32_t WordAt(std::span<const std::byte> memory, size_t at) {
  int32_t value;
  std::memcpy(&value, memory.data() + at, 4);
  return value;
}

TEST(SharedBlockLayout, NamesAndSizeAreTheAgreedOnes) {
  EXPECT_EQ(kBlockSize, 0x4000u);
  EXPECT_EQ(kBlockProtection, 0x18000004u);
  EXPECT_STREQ(kBlockName, "ScwMapFile");
}

TEST(SharedBlock, FieldsAreLittleEndianWordsAndBytesInPlace) {
  PrivateBlock storage;
  SharedBlock block(storage.Memory());
  block.SetPreMode(PreMode::kStopped);
  block.SetGrid(4, 3, 5);
  block.SetBoardPresentByte(0xFE);
  const uint8_t id[kBoardIdByteCount] = {1, 2, 3, 4, 5};
  block.SetBoardIdBytes(id);

  const auto bytes = storage.Memory();
  // PreMode::kStopped is stored as the word -1, so both the first and the last byte of its word
  // are 0xFF.
  EXPECT_EQ(std::to_integer<int>(bytes[0x78]), 0xFF);
  EXPECT_EQ(std::to_integer<int>(bytes[0x7B]), 0xFF);
  EXPECT_EQ(WordAt(bytes, 0xF4), 4);
  EXPECT_EQ(WordAt(bytes, 0xF8), 3);
  EXPECT_EQ(WordAt(bytes, 0x104), 5);
  EXPECT_EQ(std::to_integer<int>(bytes[0x29]), 0xFE);
  // The five id bytes land at 0x24 to 0x28 in order, just before the present byte at 0x29.
  for (size_t i = 0; i < kBoardIdByteCount; ++i) EXPECT_EQ(std::to_integer<size_t>(bytes[0x24 + i]), i + 1);
  // The id bytes stop short of the present byte.
  EXPECT_EQ(std::to_integer<int>(bytes[0x2A]), 0);
}

TEST(SharedBlock, TrayStartValuesOverwriteOnlyTheirFields) {
  PrivateBlock storage;
  auto bytes = storage.Memory();
  // With every byte set to 0x5A first, any byte still holding 0x5A afterwards was skipped and any
  // other value was written.
  std::memset(bytes.data(), 0x5A, bytes.size());  // an old block left by a driver
  SharedBlock block(bytes);
  block.WriteTrayInitialValues();

  // Each pair is an offset and the word the tray writes there; for example, 0x78 gets the stopped
  // status -1 and 0x104 gets 5.
  const std::pair<size_t, int32_t> expected[] = {
      {0x04, 0},  {0x08, 0}, {0x0C, 0}, {0x14, 0}, {0x18, 10}, {0x1C, 2}, {0x20, -10031}, {0x3C, 0},
      {0x40, 0},  {0x44, 0}, {0x4C, 0}, {0x50, 0}, {0x54, 0},  {0x5C, 0}, {0x78, -1},     {0x88, 0xFF00},
      {0x8C, 10}, {0x90, 0}, {0x94, 0}, {0x9C, 0}, {0xA0, 0},  {0xA4, 0}, {0x100, 0},     {0x104, 5},
  };
  for (const auto& [at, value] : expected) EXPECT_EQ(WordAt(bytes, at), value) << "offset " << at;
  // 0x7C is cleared as a single byte, so 0x7D next to it must still hold the fill.
  EXPECT_EQ(std::to_integer<int>(bytes[0x7C]), 0);
  // Fields the tray does not initialise keep their contents.
  EXPECT_EQ(std::to_integer<int>(bytes[0x7D]), 0x5A);
  EXPECT_EQ(WordAt(bytes, 0xF4), 0x5A5A5A5A);
  EXPECT_EQ(std::to_integer<int>(bytes[0x29]), 0x5A);
  EXPECT_EQ(WordAt(bytes, 0x934), 0x5A5A5A5A);
}

TEST(SharedBlock, PreModeNamesCoverEveryStatus) {
  const std::pair<PreMode, const char*> statuses[] = {
      {PreMode::kStopped, "stopped"},
      {PreMode::kBlockAttached, "block attached"},
      {PreMode::kLinkOpen, "link open"},
      {PreMode::kBoardAccepted, "board accepted"},
      {PreMode::kLoadingCalibration, "loading calibration"},
      {PreMode::kCalibrating, "calibrating"},
      {PreMode::kRunning, "running"},
  };
  // PreModeName takes the raw int32 read from the block, so each enum value is cast back to the
  // number it is stored as.
  for (const auto& [status, name] : statuses) EXPECT_STREQ(PreModeName(static_cast<int32_t>(status)), name);
  // Values no driver writes, such as another program's leftovers.
  for (int32_t value : {0, 6, 7, 8, 10, -2, INT32_MIN}) EXPECT_STREQ(PreModeName(value), "unused") << value;
}

}  // namespace
}  // namespace wb::shared
