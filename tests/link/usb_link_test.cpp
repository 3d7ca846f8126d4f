// The CommandQueue's send framing and bounds, and the outline frame both
// drivers send (the feature table and type check: board_features_test.cpp).
#include <gtest/gtest.h>

#include "link/outline_frame.h"
#include "link/usb_link.h"

namespace wb::link {
namespace {

// Drains one report's worth from the queue and returns only the bytes TakeForReport filled, so an
// empty result means nothing was pending.
std::vector<uint8_t> Take(CommandQueue& queue) {
  std::array<uint8_t, CommandQueue::kBytesPerReport> bytes{};
  const size_t count = queue.TakeForReport(bytes);
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(CommandQueue, FiveBytesLeaveAsThreeThenTwoAndTheQueueReturnsToTheFront) {
  CommandQueue queue;
  const std::array<uint8_t, 5> bytes{'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(queue.Queue(bytes), 5);
  EXPECT_EQ(Take(queue), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Position counts bytes already sent; once everything queued has gone out, it and Pending are
  // back at 0.
  EXPECT_EQ(queue.Position(), 3);
  EXPECT_EQ(Take(queue), (std::vector<uint8_t>{'d', 'e'}));
  EXPECT_EQ(queue.Position(), 0);
  EXPECT_EQ(queue.Pending(), 0);
  EXPECT_TRUE(Take(queue).empty());
}

TEST(CommandQueue, BytesThatDoNotFitAreRefusedWhole) {
  CommandQueue queue;
  std::vector<uint8_t> frame(600, 0x11);
  EXPECT_EQ(queue.Queue(frame), 600);
  const std::vector<uint8_t> tooMany(41, 0x22);
  // 600 + 41 exceeds the 640-byte room, so all 41 bytes are refused and none queued; 40 fits
  // exactly and Queue returns the new total.
  EXPECT_EQ(queue.Queue(tooMany), -1);
  EXPECT_EQ(queue.Pending(), 600);
  const std::vector<uint8_t> fits(40, 0x33);
  EXPECT_EQ(queue.Queue(fits), 640);
}

TEST(CommandQueue, ResetSequenceIsRThen599FillerBytes) {
  CommandQueue queue;
  queue.FillResetSequence();
  EXPECT_EQ(queue.Pending(), 600);
  EXPECT_EQ(Take(queue), (std::vector<uint8_t>{'R', 'o', 'o'}));
  // Starts at 1 for the report taken above; 600 bytes at three per report make 200.
  int reports = 1;
  while (!Take(queue).empty()) ++reports;
  EXPECT_EQ(reports, 200) << "200 ticks of 15 ms: 3 s";
}

TEST(OutlineFrame, ZeroTablesCarryTheCubicTermsAndTheCheckEntries) {
  OutlineTables tables;
  const auto frame = PrepareOutlineFrame(tables, 3);
  const auto word = [&](size_t j) { return static_cast<uint16_t>(frame[2 * j] << 8 | frame[2 * j + 1]); };
  EXPECT_EQ(word(0), static_cast<uint16_t>(373u * 373u * 373u));
  // Entries 311 and 312 are filled with fixed values even when the tables are zero.
  EXPECT_EQ(word(311), OutlineWord(311, 10, 11));
  EXPECT_EQ(word(312), OutlineWord(312, 115, 30));
  EXPECT_TRUE(OutlineFrameSumHolds(frame));
}

TEST(OutlineFrame, ValuesAreScaledAndClampedIntoBytes) {
  OutlineTables tables = DefaultOutline(1013, 10);
  // PrepareOutlineFrame scales the tables in place by integer division, so 10 / 4 gives 2; 2000 /
  // 3 = 666 is clamped to 255.
  PrepareOutlineFrame(tables, 4);
  EXPECT_EQ(tables.upper[0], 253);  // 1013 / 4
  EXPECT_EQ(tables.lower[0], 2);
  OutlineTables wide = DefaultOutline(2000, 10);
  PrepareOutlineFrame(wide, 3);
  EXPECT_EQ(wide.upper[5], 255) << "666 does not fit a byte";
}

}  // namespace
}  // namespace wb::link
