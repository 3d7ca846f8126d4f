#pragma once
// A recording of one receiver as its driver met it: who the board is (link,
// USB identity or COM port, type reply, identification, the calibration
// block it kept), what the driver made of it (screen, grid), and then every
// byte that crossed the link with its time, the driver's pointer calls and a
// few events. docs/recording.md describes the bytes; this is the only code
// that reads or writes them.
//
// A file is a text header, one "key value" line each, ended by the line
// "data", followed by binary records appended one after another:
//   kind (1 byte) | time in ms since the recording began (varint) |
//   length (varint) | that many bytes
// Every record boundary is a valid end of file, so a recorder appends and a
// recording cut short loses at most its last record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wb::recording {

constexpr std::string_view kMagic = "WBREC";
constexpr int kFormatVersion = 1;
constexpr std::string_view kDataLine = "data";
// A reader gives up on a header line or record longer than these: no
// writer makes one, so it is not a recording.
constexpr size_t kMaxHeaderLine = 1024;
constexpr size_t kMaxHeaderLines = 64;
constexpr size_t kMaxRecordBytes = 4096;

enum class LinkKind { kUnknown, kUsb, kSerial };

struct UsbIdentity {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;
  bool operator==(const UsbIdentity&) const = default;
};

struct Header {
  int version = kFormatVersion;
  std::string driver;   // the program that met the board: "ZelvoHID", "ZelvoCom"
  std::string started;  // local date and time the recording began, as text
  LinkKind link = LinkKind::kUnknown;
  UsbIdentity usb;     // link usb
  int serialPort = 0;  // link serial: COM port number
  std::optional<std::array<uint8_t, 4>> typeReply;
  std::optional<std::array<uint8_t, 64>> identification;
  std::optional<std::array<uint8_t, 256>> calibration;  // as the driver downloaded it
  int screenWidth = 0;
  int screenHeight = 0;
  // The driver's camera grid: node counts and steps per axis (0: unknown).
  int uNodeCount = 0;
  int uNodeStep = 0;
  int vNodeCount = 0;
  int vNodeStep = 0;
  int preMode = 0;  // the driver's status when the recording began
  bool operator==(const Header&) const = default;
};

enum class RecordKind : uint8_t {
  kInput = 1,               // bytes as received: a 9-byte USB input report, or the bytes of one serial read
  kOutput = 2,              // bytes as sent: a 9-byte USB output report, or the bytes of one serial write
  kCalibrationRequest = 3,  // the driver took a calibration request: RefNx, RefNy, sideSpace (1 byte each)
  kLinkLost = 4,            // the driver lost the board (no bytes)
  kPointer = 5,             // a pointer call: flags, dx, dy (int32 little-endian each)
  kMissed = 6,              // the recorder missed entries here: their count (uint32 little-endian)
  kPreMode = 7,             // the driver's status changed: the new value (int32 little-endian)
  kBoard = 8,               // what the header says changed: header lines ("key value\n") with the new values
};

struct Record {
  RecordKind kind = RecordKind::kInput;
  uint32_t timeMs = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Record&) const = default;
};

// The header's text, up to and including the "data" line.
std::string FormatHeader(const Header& header);
// The "key value" lines of the fields that differ from `before` (all of them
// without it), as a header or a board record holds them.
std::string HeaderLines(const Header& header, const Header* before = nullptr);
// Applies header lines (a board record's payload); false when one is malformed.
bool ApplyHeaderLines(std::string_view lines, Header& header);
// One record's bytes, to append after the header or the records before it.
std::string FormatRecord(const Record& record);

struct Recording {
  Header header;
  std::vector<Record> records;  // in file order; kinds this version does not know are skipped
  bool truncated = false;       // the file ended inside a record (the records before it are kept)
};

struct ParsedRecording {
  std::optional<Recording> recording;
  std::string error;  // when recording is empty: what is wrong, with the line or byte offset
};

ParsedRecording ParseRecording(std::span<const uint8_t> bytes);
inline ParsedRecording ParseRecording(std::string_view bytes) {
  return ParseRecording(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Record payloads, written and read the same way everywhere.
struct PointerCall {
  uint32_t flags = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  bool operator==(const PointerCall&) const = default;
};
Record PointerRecord(uint32_t timeMs, PointerCall call);
std::optional<PointerCall> PointerOf(const Record& record);
Record Int32Record(RecordKind kind, uint32_t timeMs, int32_t value);
std::optional<int32_t> Int32Of(const Record& record);

}  // namespace wb::recording
