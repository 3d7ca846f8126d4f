/*
 * Publishes a driver's board state and link traffic into an extension area of the shared block,
 * and reads them back in another process without locks. Two structures use a sequence word.
 * Sections (identity, calibration) are rewritten whole between an odd and an even sequence value.
 * Rings hold fixed-size entries, each stamped with a sequence derived from its running index.
 * ViewWriter::Attach resets the sections and checks the rings before it stores the magic word.
 * Readers check the magic and the layout version on every call, poll the input and output rings,
 * count the entries they lost, and merge both rings by a shared order counter.
 */
#include "shared/view_channel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace wb::shared::view {
namespace {

// The extension's words, seen through atomic_ref like every field of the block.
std::atomic_ref<uint32_t> Word(const SharedBlock& block, size_t byteOffset) {
  auto* word = reinterpret_cast<uint32_t*>(block.Memory().data() + byteOffset);
  return std::atomic_ref<uint32_t>(*word);
}

uint32_t Load(const SharedBlock& block, size_t byteOffset) {
  return Word(block, byteOffset).load(std::memory_order_acquire);
}

void Store(const SharedBlock& block, size_t byteOffset, uint32_t value) {
  Word(block, byteOffset).store(value, std::memory_order_release);
}

// Packs up to four bytes little-endian, starting at `at`; positions past the end count as zero, so
// {0x01, 0x02} at 0 gives 0x00000201.
uint32_t PackBytes(std::span<const uint8_t> bytes, size_t at) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) word |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return word;
}

// The reverse of PackBytes: bytes that would fall past the end of the span are dropped, so a short
// destination is never written beyond its size.
void UnpackBytes(uint32_t word, std::span<uint8_t> bytes, size_t at) {
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

template <size_t N>
void PutBytes(std::span<uint32_t> words, size_t first, const std::array<uint8_t, N>& bytes) {
  // Writes N / 4 words, so only whole groups of four bytes are stored; the 64-byte and 256-byte
  // arrays passed here divide exactly.
  for (size_t w = 0; w < N / 4; ++w) words[first + w] = PackBytes(bytes, 4 * w);
}

template <size_t N>
std::array<uint8_t, N> GetBytes(std::span<const uint32_t> words, size_t first) {
  std::array<uint8_t, N> bytes{};
  for (size_t w = 0; w < N / 4; ++w) UnpackBytes(words[first + w], bytes, 4 * w);
  return bytes;
}

// Rounds camera units to the nearest whole step, with halves rounded away from zero, and keeps the
// signed result in a uint32 word. A value of 2.4 steps becomes 2, and -2.6 steps becomes -3,
// stored as 0xFFFFFFFD.
uint32_t Steps(double cameraUnits) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::lround(cameraUnits / kCameraUnitsPerStep)));
}

// The cast back to int32 restores negative step counts before scaling, so 0xFFFFFFFD becomes -3
// steps.
double Units(uint32_t steps) { return static_cast<int32_t>(steps) * kCameraUnitsPerStep; }

// Identity words.
constexpr size_t kLink = 0, kIds = 1, kVersion = 2, kPort = 3, kKnown = 4, kTypeReply = 5, kIdentification = 6,
                 kCalibration = 22;
// Bits of the known word: an optional field is read back only when its bit is set, so a zero word
// reads back with all three fields absent.
constexpr uint32_t kKnowsType = 1, kKnowsIdentification = 2, kKnowsCalibration = 4;
// Identification takes 16 words (64 bytes) from word 6, so the 256-byte calibration block fills
// words 22 through 85 and ends the section.
static_assert(kCalibration + 64 == layout::kIdentityWords);

// Calibration words.
constexpr size_t kScreen = 0, kGrid = 2, kRefN = 6, kTargetCount = 9, kTargets = 10,
                 kOutlineCount = kTargets + 2 * kMaxTargets, kOutline = kOutlineCount + 1;
// Targets and outline points take two words each (u, then v), so the calibration section's size is
// fixed by kMaxTargets and kMaxOutlinePoints.
static_assert(kOutline + 2 * kMaxOutlinePoints == layout::kCalibrationWords);
static_assert(kScreen + 2 == kGrid && kGrid + 4 == kRefN, "the screen's two words, then the grid's four");

// Ring header words and entry words.
constexpr size_t kRingNext = 0, kRingCapacity = 1, kRingEntryWords = 2;
// An entry is its sequence, time and order words, then one word packing the kind in bits 0-7, the
// port in bits 8-15 and the length in bits 16-23, then the payload.
constexpr size_t kSeq = 0, kTime = 1, kOrder = 2, kKindPortLength = 3, kPayload = 4;
static_assert(kPayload + kEntryPayload / 4 == layout::kEntryWords);

// An entry's sequence word: odd while being written, 2 * index + 2 when done.
uint32_t Written(uint32_t index) { return 2 * index + 2; }

// Maps a running index to its slot: index 5 in a ring of capacity 4 reuses slot 1, at ringOffset
// plus the ring header plus one kEntryBytes.
size_t EntryOffset(size_t ringOffset, uint32_t capacity, uint32_t index) {
  return ringOffset + layout::kRingHeaderBytes + (index % capacity) * layout::kEntryBytes;
}

enum class Slot { kRead, kOverwritten, kNotYet };

// Reads the entry with running index `index`. Its sequence must equal Written(index) both before
// and after the words are copied. A larger value means a later index has taken the slot. A smaller
// one means the slot still holds an older entry or is mid-write of this index (odd, 2 * index +
// 1), so it is not ready yet.
Slot ReadSlot(const SharedBlock& block, size_t at, uint32_t index, Entry& entry) {
  const uint32_t before = Load(block, at + 4 * kSeq);
  if (before != Written(index)) {
    // Sequence numbers wrap, so "later" is a signed distance.
    return static_cast<int32_t>(before - Written(index)) > 0 ? Slot::kOverwritten : Slot::kNotYet;
  }
  std::array<uint32_t, layout::kEntryWords> words{};
  // Word 0 is the sequence, already read, so the copy starts at word 1.
  for (size_t w = 1; w < words.size(); ++w) words[w] = Load(block, at + 4 * w);
  // The acquire loads above keep this one after them: a writer that came
  // back to the slot meanwhile has changed it.
  if (Load(block, at + 4 * kSeq) != before) return Slot::kOverwritten;
  entry.index = index;
  entry.timeMs = words[kTime];
  entry.order = words[kOrder];
  entry.kind = static_cast<EntryKind>(words[kKindPortLength] & 0xFF);
  entry.port = static_cast<uint8_t>(words[kKindPortLength] >> 8);
  // The length is capped at kEntryPayload whatever the packed word holds.
  entry.length = static_cast<uint8_t>(std::min<uint32_t>((words[kKindPortLength] >> 16) & 0xFF, kEntryPayload));
  for (size_t w = 0; w < kEntryPayload / 4; ++w) UnpackBytes(words[kPayload + w], entry.payload, 4 * w);
  return Slot::kRead;
}

template <size_t N>
std::optional<std::array<uint32_t, N>> ReadSection(const SharedBlock& block, size_t section) {
  // An odd sequence, or one that changes during the copy, means a writer was inside the section.
  // The caller then gets nothing rather than a mix of two versions.
  const uint32_t before = Load(block, section);
  if (before % 2 != 0) return std::nullopt;  // the writer is inside
  std::array<uint32_t, N> words{};
  for (size_t w = 0; w < N; ++w) words[w] = Load(block, section + 4 + 4 * w);
  if (Load(block, section) != before) return std::nullopt;
  return words;
}

// A block counts only when both the magic and this layout version are in place; otherwise every
// reader call returns an empty result.
bool Present(const SharedBlock& block) {
  return Load(block, layout::kMagicWord) == kMagic && Load(block, layout::kLayoutVersionWord) == kLayoutVersion;
}

}  // namespace

// --- section words ----------------------------------------------------------------------

std::array<uint32_t, layout::kIdentityWords> IdentityWords(const BoardIdentity& identity) {
  std::array<uint32_t, layout::kIdentityWords> words{};
  words[kLink] = static_cast<uint32_t>(identity.link);
  // The vendor goes in the low half and the product in the high half: vendor 0x1234 and product
  // 0x5678 give 0x56781234.
  words[kIds] = identity.vendorId | (static_cast<uint32_t>(identity.productId) << 16);
  words[kVersion] = identity.version;
  words[kPort] = static_cast<uint32_t>(identity.serialPort);
  uint32_t known = 0;
  // An absent optional leaves its words zero and its bit clear.
  if (identity.typeReply) {
    known |= kKnowsType;
    words[kTypeReply] = PackBytes(*identity.typeReply, 0);
  }
  if (identity.identification) {
    known |= kKnowsIdentification;
    PutBytes(words, kIdentification, *identity.identification);
  }
  if (identity.calibration) {
    known |= kKnowsCalibration;
    PutBytes(words, kCalibration, *identity.calibration);
  }
  words[kKnown] = known;
  return words;
}

BoardIdentity IdentityFromWords(std::span<const uint32_t, layout::kIdentityWords> words) {
  BoardIdentity identity;
  // A link value above 2 reads as kUnknown.
  identity.link = words[kLink] <= 2 ? static_cast<LinkKind>(words[kLink]) : LinkKind::kUnknown;
  identity.vendorId = static_cast<uint16_t>(words[kIds]);
  identity.productId = static_cast<uint16_t>(words[kIds] >> 16);
  identity.version = static_cast<uint16_t>(words[kVersion]);
  identity.serialPort = static_cast<int32_t>(words[kPort]);
  if (words[kKnown] & kKnowsType) identity.typeReply = GetBytes<4>(words, kTypeReply);
  if (words[kKnown] & kKnowsIdentification) identity.identification = GetBytes<64>(words, kIdentification);
  if (words[kKnown] & kKnowsCalibration) identity.calibration = GetBytes<256>(words, kCalibration);
  return identity;
}

std::array<uint32_t, layout::kCalibrationWords> CalibrationWords(const DriverCalibration& c) {
  std::array<uint32_t, layout::kCalibrationWords> words{};
  // The nine values fill consecutive words from kScreen in this order: the screen's two, the
  // grid's four, then refNx, refNy and sideSpace at words 6-8. CalibrationFromWords walks the same
  // list, so the two lists must stay in step.
  const int32_t values[] = {c.screenWidth, c.screenHeight, c.uNodeCount, c.uNodeStep, c.vNodeCount,
                            c.vNodeStep,   c.refNx,        c.refNy,      c.sideSpace};
  for (size_t i = 0; i < std::size(values); ++i) words[kScreen + i] = static_cast<uint32_t>(values[i]);
  // Targets past kMaxTargets are dropped, and the stored count is the number kept.
  const size_t targets = std::min(c.targets.size(), kMaxTargets);
  words[kTargetCount] = static_cast<uint32_t>(targets);
  for (size_t k = 0; k < targets; ++k) {
    words[kTargets + 2 * k] = Steps(c.targets[k].u);
    words[kTargets + 2 * k + 1] = Steps(c.targets[k].v);
  }
  const size_t outline = std::min(c.outline.size(), kMaxOutlinePoints);
  words[kOutlineCount] = static_cast<uint32_t>(outline);
  for (size_t k = 0; k < outline; ++k) {
    words[kOutline + 2 * k] = Steps(c.outline[k].u);
    words[kOutline + 2 * k + 1] = Steps(c.outline[k].v);
  }
  return words;
}

DriverCalibration CalibrationFromWords(std::span<const uint32_t, layout::kCalibrationWords> words) {
  DriverCalibration c;
  int32_t* values[] = {&c.screenWidth, &c.screenHeight, &c.uNodeCount, &c.uNodeStep, &c.vNodeCount,
                       &c.vNodeStep,   &c.refNx,        &c.refNy,      &c.sideSpace};
  for (size_t i = 0; i < std::size(values); ++i) *values[i] = static_cast<int32_t>(words[kScreen + i]);
  // The count is capped again on reading, so a large count word reads no further than the target
  // area.
  const size_t targets = std::min<size_t>(words[kTargetCount], kMaxTargets);
  for (size_t k = 0; k < targets; ++k) {
    c.targets.push_back({Units(words[kTargets + 2 * k]), Units(words[kTargets + 2 * k + 1])});
  }
  const size_t outline = std::min<size_t>(words[kOutlineCount], kMaxOutlinePoints);
  for (size_t k = 0; k < outline; ++k) {
    c.outline.push_back({Units(words[kOutline + 2 * k]), Units(words[kOutline + 2 * k + 1])});
  }
  return c;
}

// --- writer -------------------------------------------------------------------------------

void RingWriter::Attach(SharedBlock block) {
  block_ = block;
  // A ring of another shape (a block no driver of this layout wrote) starts over.
  if (Load(block, ringOffset_ + 4 * kRingCapacity) != capacity_ ||
      Load(block, ringOffset_ + 4 * kRingEntryWords) != layout::kEntryWords) {
    // Every slot's sequence goes to zero. No Written(i) is zero (they start at 2), so readers
    // treat every old slot as not yet written.
    for (uint32_t i = 0; i < capacity_; ++i) Store(block, EntryOffset(ringOffset_, capacity_, i) + 4 * kSeq, 0);
    Store(block, ringOffset_ + 4 * kRingNext, 0);
    Store(block, ringOffset_ + 4 * kRingCapacity, capacity_);
    Store(block, ringOffset_ + 4 * kRingEntryWords, layout::kEntryWords);
  }
  // Numbering continues from the ring's published next index, so a driver that attaches again to a
  // ring of the same shape keeps counting after the entries already there.
  next_ = Load(block, ringOffset_ + 4 * kRingNext);
}

void RingWriter::Publish(uint32_t timeMs, uint32_t order, EntryKind kind, uint8_t port,
                         std::span<const uint8_t> bytes) {
  // Publishing before Attach does nothing.
  if (!block_) return;
  const SharedBlock& block = *block_;
  const size_t at = EntryOffset(ringOffset_, capacity_, next_);
  // Bytes beyond kEntryPayload are dropped here; ViewWriter splits longer reads before calling.
  const size_t length = std::min(bytes.size(), kEntryPayload);
  // The odd value 2 * next + 1 marks the slot as being written: for next 3, the slot shows 7 while
  // it is written and 8 when done.
  Word(block, at + 4 * kSeq).store(Written(next_) - 1, std::memory_order_relaxed);
  // Release stores: a reader that sees any of them sees the odd sequence too.
  Store(block, at + 4 * kTime, timeMs);
  Store(block, at + 4 * kOrder, order);
  Store(block, at + 4 * kKindPortLength,
        static_cast<uint32_t>(kind) | (static_cast<uint32_t>(port) << 8) | (static_cast<uint32_t>(length) << 16));
  // Every payload word is rewritten and zero-padded after `length`, so no bytes of the slot's
  // previous entry remain.
  for (size_t w = 0; w < kEntryPayload / 4; ++w)
    Store(block, at + 4 * (kPayload + w), PackBytes(bytes.first(length), 4 * w));
  // The even sequence is stored after every other word, and only then does next advance. A reader
  // that sees the new head therefore also sees the finished entry.
  Store(block, at + 4 * kSeq, Written(next_));
  ++next_;
  Store(block, ringOffset_ + 4 * kRingNext, next_);
}

// Rewrites a section between an odd and the next even sequence value; readers that see an odd
// value, or a change in it, drop their copy.
void WriteSection(SharedBlock& block, size_t section, std::span<const uint32_t> words) {
  const uint32_t sequence = Load(block, section);
  // Numbers for both cases: 6 becomes 7 during the write and 8 after it, and 7 left behind becomes
  // 9, then 10.
  const uint32_t entering = sequence % 2 == 0 ? sequence + 1 : sequence + 2;  // a writer that died inside
  Word(block, section).store(entering, std::memory_order_relaxed);
  for (size_t w = 0; w < words.size(); ++w) Store(block, section + 4 + 4 * w, words[w]);
  Store(block, section, entering + 1);
}

void ViewWriter::Attach(SharedBlock block, Writer writer) {
  block_ = block;
  // The session count goes up by one on each attach, so a reader can tell a restarted writer from
  // the one before it.
  Store(block, layout::kLayoutVersionWord, kLayoutVersion);
  Store(block, layout::kWriterWord, static_cast<uint32_t>(writer));
  Store(block, layout::kSessionWord, Load(block, layout::kSessionWord) + 1);
  // Empty counters, identity and calibration replace whatever an earlier session left, before the
  // rings are checked.
  PublishLightCounters({});
  PublishIdentity({});
  PublishCalibration({});
  input_.Attach(block);
  output_.Attach(block);
  // The magic word is stored after everything else, so a block receiving its first writer looks
  // present to readers only once it is fully set up.
  Store(block, layout::kMagicWord, kMagic);
}

// One counter serves both rings, so a reader can put input and output entries back in the order
// they were published.
uint32_t ViewWriter::NextOrder() { return order_.fetch_add(1, std::memory_order_relaxed); }

void ViewWriter::PublishInput(uint32_t timeMs, EntryKind kind, uint8_t port, std::span<const uint8_t> bytes) {
  // Longer reads take several entries.
  do {
    const std::span<const uint8_t> piece = bytes.first(std::min(bytes.size(), kEntryPayload));
    input_.Publish(timeMs, NextOrder(), kind, port, piece);
    bytes = bytes.subspan(piece.size());
  } while (!bytes.empty());
}

// The same splitting as PublishInput, always tagged kOutput and sent to the output ring.
void ViewWriter::PublishOutput(uint32_t timeMs, uint8_t port, std::span<const uint8_t> bytes) {
  do {
    const std::span<const uint8_t> piece = bytes.first(std::min(bytes.size(), kEntryPayload));
    output_.Publish(timeMs, NextOrder(), EntryKind::kOutput, port, piece);
    bytes = bytes.subspan(piece.size());
  } while (!bytes.empty());
}

void ViewWriter::PublishLightCounters(const LightCounters& counters) {
  if (!block_) return;
  // These are three separate words with no sequence around them, so a reader may see one counter
  // updated before the others.
  Store(*block_, layout::kConsecutiveLightWord, static_cast<uint32_t>(counters.consecutiveLight));
  Store(*block_, layout::kRecoveryWord, static_cast<uint32_t>(counters.recovery));
  Store(*block_, layout::kAbnormalWord, counters.abnormal ? 1 : 0);
}

void ViewWriter::PublishIdentity(const BoardIdentity& identity) {
  if (block_) WriteSection(*block_, layout::kIdentitySection, IdentityWords(identity));
}

void ViewWriter::PublishCalibration(const DriverCalibration& calibration) {
  if (block_) WriteSection(*block_, layout::kCalibrationSection, CalibrationWords(calibration));
}

// --- reader ---------------------------------------------------------------------------------

void RingReader::Poll(const SharedBlock& block, std::vector<Entry>& out, uint64_t& lost) {
  // A ring whose capacity differs from this reader's is not read at all.
  if (Load(block, ringOffset_ + 4 * kRingCapacity) != capacity_) return;
  const uint32_t head = Load(block, ringOffset_ + 4 * kRingNext);
  // The signed distance from cursor to head still holds when the 32-bit indices wrap.
  const auto ahead = static_cast<int32_t>(head - cursor_);
  if (ahead < 0) {
    cursor_ = head;  // the ring started over (a new block)
    return;
  }
  // The cursor is more than a ring's worth behind, so the oldest entries are gone: with capacity
  // 64, cursor 100 and head 200, 36 are counted lost and reading resumes at 136.
  if (static_cast<uint32_t>(ahead) > capacity_) {
    lost += static_cast<uint32_t>(ahead) - capacity_;
    cursor_ = head - capacity_;
  }
  // An entry overwritten during the read counts as lost and is skipped. An entry not yet finished
  // stops the poll there, and the next poll resumes from the same cursor.
  while (cursor_ != head) {
    Entry entry;
    switch (ReadSlot(block, EntryOffset(ringOffset_, capacity_, cursor_), cursor_, entry)) {
      case Slot::kRead: out.push_back(entry); break;
      case Slot::kOverwritten: ++lost; break;
      case Slot::kNotYet: return;
    }
    ++cursor_;
  }
}

// The cursor moves past everything already published, so the next Poll returns only later entries.
void RingReader::SkipToHead(const SharedBlock& block) { cursor_ = Load(block, ringOffset_ + 4 * kRingNext); }

Status ViewReader::ReadStatus() const {
  Status status;
  status.present = Present(block_);
  if (!status.present) return status;
  const uint32_t writer = Load(block_, layout::kWriterWord);
  // A writer value above 2 reads as kNone.
  status.writer = writer <= 2 ? static_cast<Writer>(writer) : Writer::kNone;
  status.session = Load(block_, layout::kSessionWord);
  status.light.consecutiveLight = static_cast<int32_t>(Load(block_, layout::kConsecutiveLightWord));
  status.light.recovery = static_cast<int32_t>(Load(block_, layout::kRecoveryWord));
  status.light.abnormal = Load(block_, layout::kAbnormalWord) != 0;
  return status;
}

std::optional<BoardIdentity> ViewReader::ReadIdentity() const {
  if (!Present(block_)) return std::nullopt;
  // Empty while a writer is inside the section; the caller can simply ask again.
  const auto words = ReadSection<layout::kIdentityWords>(block_, layout::kIdentitySection);
  if (!words) return std::nullopt;
  return IdentityFromWords(*words);
}

std::optional<DriverCalibration> ViewReader::ReadCalibration() const {
  if (!Present(block_)) return std::nullopt;
  const auto words = ReadSection<layout::kCalibrationWords>(block_, layout::kCalibrationSection);
  if (!words) return std::nullopt;
  return CalibrationFromWords(*words);
}

// Raw sequence words of the sections; an unchanged even value means the section has not been
// rewritten since it was last read.
uint32_t ViewReader::IdentityVersion() const { return Load(block_, layout::kIdentitySection); }
uint32_t ViewReader::CalibrationVersion() const { return Load(block_, layout::kCalibrationSection); }

Batch ViewReader::Poll() {
  Batch batch;
  if (!Present(block_)) return batch;
  // Input entries, then output entries, are appended to one list, which the sort below merges.
  input_.Poll(block_, batch.entries, batch.lost);
  output_.Poll(block_, batch.entries, batch.lost);
  // Order counts wrap too: sort by the distance from the earliest.
  uint32_t base = batch.entries.empty() ? 0 : batch.entries.front().order;
  for (const Entry& entry : batch.entries) {
    if (static_cast<int32_t>(entry.order - base) < 0) base = entry.order;
  }
  // The sort is stable, so entries with equal order keep their ring order.
  std::stable_sort(batch.entries.begin(), batch.entries.end(),
                   [base](const Entry& a, const Entry& b) { return a.order - base < b.order - base; });
  return batch;
}

// Both rings jump to their heads, so a reader that attaches late skips the backlog.
void ViewReader::SkipToNow() {
  input_.SkipToHead(block_);
  output_.SkipToHead(block_);
}

}  // namespace wb::shared::view
