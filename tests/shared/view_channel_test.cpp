// The view channel in the shared block's unused bytes: nothing it writes
// lands on a field, the sections come back as written, and a reader of the
// rings gets every entry once in the drivers' order, or counts it lost;
// with a writer and a reader on two threads no entry is ever torn.
#include "shared/view_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace wb::shared::view {
namespace {

// Builds a payload vector from a braced byte list so that entries can be written inline.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

// Gives every identity field distinct values, for example identification bytes 200 down to 137, so
// that a round trip that dropped or shifted any byte would compare unequal.
BoardIdentity FullIdentity() {
  BoardIdentity identity;
  identity.link = LinkKind::kUsb;
  identity.vendorId = 0x2246;
  identity.productId = 0x0001;
  identity.version = 0x0100;
  identity.typeReply = std::array<uint8_t, 4>{0x41, 0x10, 0xBE, 0xEF};
  std::array<uint8_t, 64> identification{};
  for (size_t i = 0; i < identification.size(); ++i) identification[i] = static_cast<uint8_t>(200 - i);
  identity.identification = identification;
  std::array<uint8_t, 256> calibration{};
  for (size_t i = 0; i < calibration.size(); ++i) calibration[i] = static_cast<uint8_t>(i ^ 0x5A);
  identity.calibration = calibration;
  return identity;
}

DriverCalibration FullCalibration() {
  DriverCalibration c{1920, 1080, 342, 3, 600, 1, 7, 7, 5, {}, {}};
  // On the 1/64 grid, so the trip through the words is exact; some outside the grid.
  for (size_t k = 0; k < kMaxTargets; ++k) c.targets.push_back({100.5 + 10.25 * k, -3.0 + 7.125 * k});
  // Outline y values are 599.984375 - k, that is 38399/64 - k, so they lie on the 1/64 grid too; x
  // starts at -12 so negative values are covered.
  for (size_t k = 0; k < kMaxOutlinePoints; ++k) c.outline.push_back({-12.0 + 16.0 * k, 599.984375 - k});
  return c;
}

// Each test gets a fresh private block with one SharedBlock view over it, and every writer and
// reader in the test shares that memory.
class ViewChannel : public testing::Test {
 protected:
  PrivateBlock storage;
  SharedBlock block{storage.Memory()};
};

TEST_F(ViewChannel, NothingItWritesLandsBeforeTheRegionOrBeyondTheBlock) {
  std::span<std::byte> memory = storage.Memory();
  // The fill depends on position (byte 1 holds 38, byte 2 holds 69), so a stray write is unlikely
  // to leave a byte matching what was there before.
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = std::byte(i * 31 + 7);
  std::vector<std::byte> before(memory.begin(), memory.end());

  ViewWriter writer;
  writer.Attach(block, Writer::kUsbDriver);
  writer.PublishIdentity(FullIdentity());
  writer.PublishCalibration(FullCalibration());
  writer.PublishLightCounters({1199, 3, true});
  // Many entries of each kind make the rings wrap repeatedly; each 40-byte output is published as
  // several entries, as the 20-byte split in the ordering test shows.
  for (int i = 0; i < 1000; ++i) {
    writer.PublishInput(i, EntryKind::kInput, 0, Bytes({0, 0xFE, 1, 2, 3, 4, 5, 6, 0}));
    writer.PublishOutput(i, 0, std::vector<uint8_t>(40, 'o'));
  }
  // Everything before kRegionStart holds the block's real fields and must be untouched; the tail
  // from layout::kEnd to the block's end is checked byte by byte so that a failure names the
  // offset.
  EXPECT_EQ(std::memcmp(memory.data(), before.data(), kRegionStart), 0);
  for (size_t i = layout::kEnd; i < kBlockSize; ++i) ASSERT_EQ(memory[i], before[i]) << "byte " << i;
}

TEST_F(ViewChannel, SectionsAndStatusComeBackAsWritten) {
  ViewReader reader(block);
  // Before any writer attaches, the status shows no writer and reading the identity yields
  // nothing.
  EXPECT_FALSE(reader.ReadStatus().present);
  EXPECT_FALSE(reader.ReadIdentity());

  ViewWriter writer;
  writer.Attach(block, Writer::kSerialDriver);
  // Attaching alone publishes empty identity and calibration sections, and these read back as
  // default-constructed values rather than as nothing.
  EXPECT_EQ(reader.ReadIdentity(), BoardIdentity{});
  EXPECT_EQ(reader.ReadCalibration(), DriverCalibration{});
  // The identity version is recorded so the test can see that publishing changes it.
  const uint32_t identityVersion = reader.IdentityVersion();

  writer.PublishIdentity(FullIdentity());
  writer.PublishCalibration(FullCalibration());
  writer.PublishLightCounters({1200, 17, true});
  EXPECT_EQ(reader.ReadIdentity(), FullIdentity());
  EXPECT_EQ(reader.ReadCalibration(), FullCalibration());
  EXPECT_NE(reader.IdentityVersion(), identityVersion);
  const Status status = reader.ReadStatus();
  EXPECT_TRUE(status.present);
  EXPECT_EQ(status.writer, Writer::kSerialDriver);
  EXPECT_EQ(status.light.consecutiveLight, 1200);
  EXPECT_EQ(status.light.recovery, 17);
  EXPECT_TRUE(status.light.abnormal);

  // A serial identity with only the link and port set must replace the full USB one entirely, with
  // none of the larger identity's bytes showing through.
  BoardIdentity serial;
  serial.link = LinkKind::kSerial;
  serial.serialPort = 12;
  writer.PublishIdentity(serial);
  EXPECT_EQ(reader.ReadIdentity(), serial);

  // A writer inside the section: the reader waits for it rather than mix two versions.
  std::span<std::byte> memory = storage.Memory();
  // Adding one to the section's leading sequence word makes it look as if a writer began and never
  // finished, so the reader must return nothing rather than a mix of two versions.
  uint32_t sequence = 0;
  std::memcpy(&sequence, memory.data() + layout::kIdentitySection, 4);
  const uint32_t inside = sequence + 1;
  std::memcpy(memory.data() + layout::kIdentitySection, &inside, 4);
  EXPECT_FALSE(reader.ReadIdentity());
  writer.PublishIdentity(FullIdentity());  // the next writer recovers the section
  EXPECT_EQ(reader.ReadIdentity(), FullIdentity());
}

TEST_F(ViewChannel, AReaderGetsEveryEntryOnceInTheDriversOrder) {
  ViewWriter writer;
  writer.Attach(block, Writer::kUsbDriver);
  ViewReader reader(block);
  // Outputs and inputs are interleaved at times 10 to 12, and the batch must list them in exactly
  // the order they were published.
  writer.PublishOutput(10, 0, Bytes({0, 1, 'T', 0, 0, 0, 0, 0, 0}));
  writer.PublishInput(11, EntryKind::kInput, 0, Bytes({0, 0x41, 0x10, 0xBE, 0xEF, 0, 0, 4, 0}));
  writer.PublishInput(11, EntryKind::kPointer, 0, Bytes({1, 0x80, 0, 0, 9, 0, 0, 0, 7, 0, 0, 0}));
  writer.PublishOutput(11, 3, std::vector<uint8_t>(20, 'o'));  // two entries
  writer.PublishInput(12, EntryKind::kLinkLost, 0, {});

  const Batch batch = reader.Poll();
  EXPECT_EQ(batch.lost, 0u);
  ASSERT_EQ(batch.entries.size(), 6u);
  const EntryKind kinds[] = {EntryKind::kOutput, EntryKind::kInput,  EntryKind::kPointer,
                             EntryKind::kOutput, EntryKind::kOutput, EntryKind::kLinkLost};
  for (size_t i = 0; i < batch.entries.size(); ++i) EXPECT_EQ(batch.entries[i].kind, kinds[i]) << i;
  EXPECT_EQ(std::vector<uint8_t>(batch.entries[1].Bytes().begin(), batch.entries[1].Bytes().end()),
            Bytes({0, 0x41, 0x10, 0xBE, 0xEF, 0, 0, 4, 0}));
  // The 20-byte output came back as a 16-byte entry followed by a 4-byte entry, and the second one
  // keeps port 3.
  EXPECT_EQ(batch.entries[3].length, 16);
  EXPECT_EQ(batch.entries[4].length, 4);
  EXPECT_EQ(batch.entries[4].port, 3);
  // A link-lost entry carries no payload.
  EXPECT_EQ(batch.entries[5].length, 0);
  // A second poll returns nothing, because each entry is handed out only once.
  EXPECT_TRUE(reader.Poll().entries.empty());
}

TEST_F(ViewChannel, AReaderThatFellBehindCountsWhatItLost) {
  ViewWriter writer;
  writer.Attach(block, Writer::kUsbDriver);
  ViewReader reader(block);
  // Three full laps plus five leave only the newest kInputCapacity entries in the ring; with a
  // capacity of 64, for example, 197 are published, 133 are counted lost, and the batch runs from
  // time 133 to 196.
  const uint32_t published = 3 * layout::kInputCapacity + 5;
  for (uint32_t i = 0; i < published; ++i) writer.PublishInput(i, EntryKind::kInput, 0, Bytes({uint8_t(i)}));
  const Batch batch = reader.Poll();
  ASSERT_EQ(batch.entries.size(), layout::kInputCapacity);
  EXPECT_EQ(batch.lost, published - layout::kInputCapacity);
  // Each entry's time equals its publish index here, so the first kept entry's time shows where
  // the loss ended.
  EXPECT_EQ(batch.entries.front().timeMs, published - layout::kInputCapacity);
  EXPECT_EQ(batch.entries.back().timeMs, published - 1);
}

TEST_F(ViewChannel, ANewDriverGoesOnWithTheNumberingAndStartsAFreshSession) {
  std::span<std::byte> memory = storage.Memory();
  ViewReader reader(block);
  {
    ViewWriter first;
    first.Attach(block, Writer::kUsbDriver);
    first.PublishIdentity(FullIdentity());
    // Near the end of the sequence numbers, which wrap.
    const uint32_t nearEnd = 0xFFFFFFF0u;
    // This sets the input ring's leading counter directly; the next writer must continue from it,
    // so with 40 entries the indexes run from 0xFFFFFFF0 to 0xFFFFFFFF and then from 0 to 23.
    std::memcpy(memory.data() + layout::kInputRing, &nearEnd, 4);
  }
  const uint32_t session = reader.ReadStatus().session;
  ViewWriter second;
  second.Attach(block, Writer::kSerialDriver);
  // SkipToNow moves the reader past anything published before this point, so only the second
  // writer's entries are polled; that writer's attach must also raise the session by one and clear
  // the identity.
  reader.SkipToNow();
  EXPECT_EQ(reader.ReadStatus().session, session + 1);
  EXPECT_EQ(reader.ReadStatus().writer, Writer::kSerialDriver);
  EXPECT_EQ(reader.ReadIdentity(), BoardIdentity{});
  for (uint32_t i = 0; i < 40; ++i) second.PublishInput(i, EntryKind::kInput, 3, Bytes({uint8_t(i)}));
  const Batch batch = reader.Poll();
  // Even across the wrap of the indexes, nothing may be counted lost and all 40 entries must
  // arrive.
  EXPECT_EQ(batch.lost, 0u);
  ASSERT_EQ(batch.entries.size(), 40u);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(batch.entries[i].index, 0xFFFFFFF0u + i);
}

// A writer thread publishes entries whose bytes follow from their time; a
// reader polls as fast as it can. Every entry read must be whole, and read
// plus lost must add up to what was published.
TEST_F(ViewChannel, OnTwoThreadsNoEntryIsTornAndNoneIsCountedTwice) {
  ViewWriter writer;
  writer.Attach(block, Writer::kUsbDriver);
  ViewReader reader(block);
  // Far more entries than one ring holds, so the writer can lap the reader and both reads and
  // losses are exercised.
  constexpr uint32_t kEntries = 200'000;
  std::atomic<bool> done{false};
  std::thread writing([&] {
    for (uint32_t i = 0; i < kEntries; ++i) {
      std::array<uint8_t, kEntryPayload> bytes;
      // Each byte follows from the entry's time and its position, so a payload mixing two entries
      // fails the check below.
      for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(i * 7 + b);
      writer.PublishInput(i, EntryKind::kInput, 0, bytes);
    }
    done.store(true);
  });
  uint64_t read = 0;
  uint64_t lost = 0;
  int64_t last = -1;
  for (;;) {
    // done is read before polling: if it was already true, this poll comes after the last publish,
    // so an empty batch means the reader has caught up.
    const bool finished = done.load();
    const Batch batch = reader.Poll();
    lost += batch.lost;
    for (const Entry& entry : batch.entries) {
      // Times must strictly increase, so an entry seen twice or out of order fails here.
      ASSERT_GT(static_cast<int64_t>(entry.timeMs), last);
      last = entry.timeMs;
      ASSERT_EQ(entry.length, kEntryPayload);
      // The expected byte is (timeMs * 7 + b) truncated to eight bits; for time 3, byte 2 must be
      // 23.
      for (size_t b = 0; b < kEntryPayload; ++b) ASSERT_EQ(entry.payload[b], uint8_t(entry.timeMs * 7 + b));
      ++read;
    }
    if (finished && batch.entries.empty()) break;
  }
  writing.join();
  EXPECT_EQ(read + lost, kEntries);
  EXPECT_GT(read, 0u);
}

}  // namespace
}  // namespace wb::shared::view
