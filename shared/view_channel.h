#pragma once
// The suite's own extension of the shared block: what the drivers publish
// for the receiver view, in bytes 0x938..0x3FFF, which no field of the
// block uses. Nothing here changes a field, a timing or a log line of the
// drivers; docs/view-channel.md describes the layout and the protocol.
//
// Three kinds of content, each written by one thread at a time and read by
// any number of readers without a lock:
//   - status words (which driver, its session, the abnormal-light counters):
//     single values, the latest store wins;
//   - two sections (the board's identity and replies; the calibration as the
//     driver holds it) under a sequence counter that is odd while the
//     writer is inside, so a reader copies and checks it did not change;
//   - two rings of entries (what the driver received and what it sent), each
//     entry with its own sequence number, so a reader that falls behind sees
//     which entries were overwritten and counts them. The writer never
//     waits for a reader.
// Every word is read and written whole through std::atomic_ref.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shared/shared_block.h"

namespace wb::shared::view {

// The bytes the extension may use: after DriverLiveness, to the block's end.
constexpr size_t kRegionStart = 0x938;
constexpr uint32_t kMagic = 0x31574256;  // "VBW1" in memory order
constexpr uint32_t kLayoutVersion = 1;

namespace layout {
// Status words.
constexpr size_t kMagicWord = 0x938;
constexpr size_t kLayoutVersionWord = 0x93C;
constexpr size_t kWriterWord = 0x940;
constexpr size_t kSessionWord = 0x944;
constexpr size_t kConsecutiveLightWord = 0x948;
constexpr size_t kRecoveryWord = 0x94C;
constexpr size_t kAbnormalWord = 0x950;
// Sections: a sequence word, then the payload words.
constexpr size_t kIdentitySection = 0x978;
constexpr size_t kIdentityWords = 86;
constexpr size_t kCalibrationSection = 0xAE0;
constexpr size_t kCalibrationWords = 237;
// Rings: next index, capacity, words per entry, one spare word; then entries.
// Capacities are powers of two, so slots stay in step when the index wraps.
constexpr size_t kRingHeaderBytes = 16;
constexpr size_t kEntryWords = 8;
constexpr size_t kEntryBytes = kEntryWords * 4;
constexpr size_t kOutputRing = 0xEA0;
constexpr uint32_t kOutputCapacity = 64;
constexpr size_t kInputRing = kOutputRing + kRingHeaderBytes + kOutputCapacity * kEntryBytes;
constexpr uint32_t kInputCapacity = 256;
constexpr size_t kEnd = kInputRing + kRingHeaderBytes + kInputCapacity * kEntryBytes;

static_assert(kMagicWord == kRegionStart && offset::kDriverLiveness + 4 == kRegionStart);
static_assert(kIdentitySection + 4 * (1 + kIdentityWords) <= kCalibrationSection);
static_assert(kCalibrationSection + 4 * (1 + kCalibrationWords) <= kOutputRing);
static_assert(kInputRing == 0x16B0 && kEnd <= kBlockSize);
static_assert((kOutputCapacity & (kOutputCapacity - 1)) == 0 && (kInputCapacity & (kInputCapacity - 1)) == 0);
}  // namespace layout

enum class Writer : int32_t { kNone = 0, kUsbDriver = 1, kSerialDriver = 2 };

// What an entry of a ring holds.
enum class EntryKind : uint8_t {
  kInput = 1,               // bytes received: a USB input report, or (part of) one serial read
  kOutput = 2,              // bytes sent: a USB output report, or (part of) one serial write
  kCalibrationRequest = 3,  // the driver took CalibF: RefNx, RefNy, sideSpace
  kLinkLost = 4,            // a read failed: the board is gone
  kPointer = 5,             // a pointer call: flags, dx, dy (int32 little-endian each)
  kPortOpened = 6,          // a serial port opened (port number in `port`)
};

constexpr size_t kEntryPayload = 16;

struct Entry {
  uint32_t index = 0;  // the ring's sequence number
  uint32_t timeMs = 0;
  uint32_t order = 0;  // one count per entry of either ring, in the order the driver made them
  EntryKind kind = EntryKind::kInput;
  uint8_t port = 0;    // serial: COM port number
  uint8_t length = 0;  // payload bytes in use
  std::array<uint8_t, kEntryPayload> payload{};
  std::span<const uint8_t> Bytes() const { return {payload.data(), length}; }
  bool operator==(const Entry&) const = default;
};

enum class LinkKind : uint32_t { kUnknown = 0, kUsb = 1, kSerial = 2 };

// Who the board is and what it answered, as the driver received it.
struct BoardIdentity {
  LinkKind link = LinkKind::kUnknown;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;
  int32_t serialPort = 0;
  std::optional<std::array<uint8_t, 4>> typeReply;
  std::optional<std::array<uint8_t, 64>> identification;
  std::optional<std::array<uint8_t, 256>> calibration;
  bool operator==(const BoardIdentity&) const = default;
};

struct CameraPoint {
  double u = 0;
  double v = 0;
  bool operator==(const CameraPoint&) const = default;
};

constexpr size_t kMaxTargets = 49;
constexpr size_t kMaxOutlinePoints = 64;
// Camera coordinates travel as int32 in 1/64 of a camera unit.
constexpr double kCameraUnitsPerStep = 1.0 / 64;

// The calibration as the driver holds it, in camera units.
struct DriverCalibration {
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t uNodeCount = 0;
  int32_t uNodeStep = 0;
  int32_t vNodeCount = 0;
  int32_t vNodeStep = 0;
  int32_t refNx = 0;
  int32_t refNy = 0;
  int32_t sideSpace = 0;
  std::vector<CameraPoint> targets;  // row by row; empty: no calibration held
  std::vector<CameraPoint> outline;  // the screen's border, clockwise from the top-left corner
  double GridWidth() const { return static_cast<double>(uNodeCount) * uNodeStep; }
  double GridHeight() const { return static_cast<double>(vNodeCount) * vNodeStep; }
  bool operator==(const DriverCalibration&) const = default;
};

struct LightCounters {
  int32_t consecutiveLight = 0;
  int32_t recovery = 0;
  bool abnormal = false;
  bool operator==(const LightCounters&) const = default;
};

// --- the writer's side ------------------------------------------------------------------

// One ring, one writing thread.
class RingWriter {
 public:
  RingWriter(size_t ringOffset, uint32_t capacity) : ringOffset_(ringOffset), capacity_(capacity) {}
  // Continues the numbering the block's ring already has.
  void Attach(SharedBlock block);
  void Publish(uint32_t timeMs, uint32_t order, EntryKind kind, uint8_t port, std::span<const uint8_t> bytes);

 private:
  size_t ringOffset_;
  uint32_t capacity_;
  std::optional<SharedBlock> block_;
  uint32_t next_ = 0;
};

// A section under its sequence counter, one writing thread at a time.
void WriteSection(SharedBlock& block, size_t section, std::span<const uint32_t> words);

// The driver's whole side: attach once, before the threads that publish start.
class ViewWriter {
 public:
  ViewWriter() = default;
  ViewWriter(const ViewWriter&) = delete;
  ViewWriter& operator=(const ViewWriter&) = delete;

  // A new session of `writer`: clears both sections and the counters; the
  // rings go on from where the last driver left them.
  void Attach(SharedBlock block, Writer writer);
  bool Attached() const { return block_.has_value(); }

  // The receiving thread.
  void PublishInput(uint32_t timeMs, EntryKind kind, uint8_t port, std::span<const uint8_t> bytes);
  void PublishLightCounters(const LightCounters& counters);
  // The sending thread.
  void PublishOutput(uint32_t timeMs, uint8_t port, std::span<const uint8_t> bytes);
  // Whichever thread talks to the board (one at a time).
  void PublishIdentity(const BoardIdentity& identity);
  void PublishCalibration(const DriverCalibration& calibration);

 private:
  uint32_t NextOrder();
  std::optional<SharedBlock> block_;
  RingWriter input_{layout::kInputRing, layout::kInputCapacity};
  RingWriter output_{layout::kOutputRing, layout::kOutputCapacity};
  std::atomic<uint32_t> order_{0};  // both rings' threads count here
};

// --- the reader's side ----------------------------------------------------------------

class RingReader {
 public:
  RingReader(size_t ringOffset, uint32_t capacity) : ringOffset_(ringOffset), capacity_(capacity) {}
  // Entries from `cursor` to the ring's head that are still there; `lost`
  // grows by those that were overwritten before they could be read.
  void Poll(const SharedBlock& block, std::vector<Entry>& out, uint64_t& lost);
  void SkipToHead(const SharedBlock& block);

 private:
  size_t ringOffset_;
  uint32_t capacity_;
  uint32_t cursor_ = 0;
};

struct Status {
  bool present = false;  // a driver of this layout has published here
  Writer writer = Writer::kNone;
  uint32_t session = 0;
  LightCounters light;
};

struct Batch {
  std::vector<Entry> entries;  // both rings merged in the driver's order
  uint64_t lost = 0;           // entries overwritten before this reader got to them
};

class ViewReader {
 public:
  explicit ViewReader(SharedBlock block) : block_(block) {}

  Status ReadStatus() const;
  // Nothing while the writer is inside the section (try again later) or no
  // driver has published one.
  std::optional<BoardIdentity> ReadIdentity() const;
  std::optional<DriverCalibration> ReadCalibration() const;
  // The sequence counters: a change means a section was rewritten.
  uint32_t IdentityVersion() const;
  uint32_t CalibrationVersion() const;

  // Entries since the last poll (or since SkipToNow).
  Batch Poll();
  // Starts reading at what the drivers publish from now on.
  void SkipToNow();

 private:
  SharedBlock block_;
  RingReader input_{layout::kInputRing, layout::kInputCapacity};
  RingReader output_{layout::kOutputRing, layout::kOutputCapacity};
};

// The words of each section, for the writer, the reader and the tests.
std::array<uint32_t, layout::kIdentityWords> IdentityWords(const BoardIdentity& identity);
BoardIdentity IdentityFromWords(std::span<const uint32_t, layout::kIdentityWords> words);
std::array<uint32_t, layout::kCalibrationWords> CalibrationWords(const DriverCalibration& calibration);
DriverCalibration CalibrationFromWords(std::span<const uint32_t, layout::kCalibrationWords> words);

}  // namespace wb::shared::view
