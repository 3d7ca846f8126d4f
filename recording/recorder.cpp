/*
 * Turns the drivers' view channel into recording bytes, using the format's HeaderLines,
 * FormatHeader and FormatRecord. Start moves the reader to the present, snapshots the header into
 * `written_` and returns it formatted. Each Poll then turns the newly published entries into
 * records timed from the start, and compares a fresh header against `written_` to emit premode and
 * board records for what changed. `written_` and `session_` carry that comparison from one Poll to
 * the next, so Start must come before the first Poll.
 */
#include "recording/recorder.h"

namespace wb::recording {
namespace {

using shared::view::Entry;
using shared::view::EntryKind;

// An empty name for kNone makes HeaderLines leave out the driver line altogether.
std::string DriverName(shared::view::Writer writer) {
  switch (writer) {
    case shared::view::Writer::kUsbDriver: return "ZelvoHID";
    case shared::view::Writer::kSerialDriver: return "ZelvoCom";
    case shared::view::Writer::kNone: break;
  }
  return "";
}

// Port-opened entries map to nothing here because Poll turns them into board records before
// asking.
std::optional<RecordKind> KindOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::kInput: return RecordKind::kInput;
    case EntryKind::kOutput: return RecordKind::kOutput;
    case EntryKind::kCalibrationRequest: return RecordKind::kCalibrationRequest;
    case EntryKind::kLinkLost: return RecordKind::kLinkLost;
    case EntryKind::kPointer: return RecordKind::kPointer;
    case EntryKind::kPortOpened: break;  // a board record says it
  }
  return std::nullopt;
}

}  // namespace

// Sections the reader cannot give leave the defaults: link unknown, no type reply, identification
// or calibration, and zero screen and grid. Poll reads those defaults as "nothing read". `preMode`
// comes from the block itself, not from the channel.
Header HeaderFromBlock(const shared::view::ViewReader& reader, const shared::SharedBlock& block) {
  Header header;
  const shared::view::Status status = reader.ReadStatus();
  header.driver = DriverName(status.writer);
  header.preMode = block.PreModeValue();
  if (const std::optional<shared::view::BoardIdentity> identity = reader.ReadIdentity()) {
    if (identity->link == shared::view::LinkKind::kUsb) {
      header.link = LinkKind::kUsb;
      header.usb = {identity->vendorId, identity->productId, identity->version};
    } else if (identity->link == shared::view::LinkKind::kSerial) {
      header.link = LinkKind::kSerial;
      header.serialPort = identity->serialPort;
    }
    header.typeReply = identity->typeReply;
    header.identification = identity->identification;
    header.calibration = identity->calibration;
  }
  if (const std::optional<shared::view::DriverCalibration> held = reader.ReadCalibration()) {
    header.screenWidth = held->screenWidth;
    header.screenHeight = held->screenHeight;
    header.uNodeCount = held->uNodeCount;
    header.uNodeStep = held->uNodeStep;
    header.vNodeCount = held->vNodeCount;
    header.vNodeStep = held->vNodeStep;
  }
  return header;
}

Recorder::Recorder(shared::SharedBlock block) : block_(block), reader_(block) {}

// SkipToNow keeps entries published before this call out of the recording. `written_` starts as
// the full header, so the first Poll reports only changes.
std::string Recorder::Start(uint32_t nowMs, std::string started) {
  startMs_ = nowMs;
  reader_.SkipToNow();
  session_ = reader_.ReadStatus().session;
  written_ = HeaderFromBlock(reader_, block_);
  written_.started = std::move(started);
  const std::string header = FormatHeader(written_);
  bytes_ = header.size();
  return header;
}

// The difference is taken as signed 32-bit, so a clock wrap still counts forward. A start of
// 0xFFFFFF00 and a stamp of 0x00000010 give 0x110, which is 272 ms, while a stamp 5 ms before the
// start gives -5 and then 0.
uint32_t Recorder::TimeOf(uint32_t driverMs) const {
  // An entry stamped a moment before the start counts from the start.
  const auto since = static_cast<int32_t>(driverMs - startMs_);
  return since < 0 ? 0 : static_cast<uint32_t>(since);
}

// Every byte handed out passes through here, so `bytes_` always matches what the caller was given
// to write.
std::string Recorder::Append(const Record& record) {
  std::string bytes = FormatRecord(record);
  bytes_ += bytes.size();
  return bytes;
}

std::string Recorder::Poll(uint32_t nowMs) {
  std::string out;
  const shared::view::Batch batch = reader_.Poll();
  // One missed record carries the count of entries the reader lost. It is timed at the first entry
  // that survived, or at `nowMs` when none did.
  if (batch.lost > 0) {
    missed_ += batch.lost;
    const uint32_t at = batch.entries.empty() ? TimeOf(nowMs) : TimeOf(batch.entries.front().timeMs);
    out += Append(Int32Record(RecordKind::kMissed, at, static_cast<int32_t>(batch.lost)));
  }
  for (const Entry& entry : batch.entries) {
    if (entry.kind == EntryKind::kPortOpened) {
      // The serial driver probes port after port: what follows is this one's.
      Header opened = written_;
      opened.link = LinkKind::kSerial;
      opened.serialPort = entry.port;
      opened.usb = {};
      const std::string lines = HeaderLines(opened, &written_);
      written_ = opened;
      if (!lines.empty()) out += Append({RecordKind::kBoard, TimeOf(entry.timeMs), {lines.begin(), lines.end()}});
      continue;
    }
    if (const std::optional<RecordKind> kind = KindOf(entry.kind)) {
      const std::span<const uint8_t> bytes = entry.Bytes();
      out += Append({*kind, TimeOf(entry.timeMs), {bytes.begin(), bytes.end()}});
    }
  }
  // What changed in the sections and the status since the last look.
  Header now = HeaderFromBlock(reader_, block_);
  const uint32_t session = reader_.ReadStatus().session;
  now.started = written_.started;
  if (session == session_) {
    // A section being rewritten reads as nothing: keep what was said.
    if (now.link == LinkKind::kUnknown) {
      now.link = written_.link;
      now.usb = written_.usb;
      now.serialPort = written_.serialPort;
    }
    if (!now.typeReply) now.typeReply = written_.typeReply;
    if (!now.identification) now.identification = written_.identification;
    if (!now.calibration) now.calibration = written_.calibration;
    if (now.screenWidth == 0) {
      now.screenWidth = written_.screenWidth;
      now.screenHeight = written_.screenHeight;
    }
    if (now.uNodeCount == 0) {
      now.uNodeCount = written_.uNodeCount;
      now.uNodeStep = written_.uNodeStep;
      now.vNodeCount = written_.vNodeCount;
      now.vNodeStep = written_.vNodeStep;
    }
  }
  session_ = session;
  // The status change goes out as its own premode record. The board diff below is given the old
  // preMode so it does not repeat it.
  if (now.preMode != written_.preMode) {
    out += Append(Int32Record(RecordKind::kPreMode, TimeOf(nowMs), now.preMode));
  }
  Header withoutStatus = now;
  withoutStatus.preMode = written_.preMode;
  const std::string lines = HeaderLines(withoutStatus, &written_);
  if (!lines.empty()) out += Append({RecordKind::kBoard, TimeOf(nowMs), {lines.begin(), lines.end()}});
  // Whatever was just compared becomes the baseline for the next Poll.
  written_ = now;
  return out;
}

}  // namespace wb::recording
