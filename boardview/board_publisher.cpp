/*
 * Wraps the driver's HID bus, serial ports and pointer so that everything passing through them is
 * also written to the receiver view channel. Each wrapper forwards to the real port and then hands
 * the same bytes to BoardPublisher. The publisher publishes USB reports at once. It gathers serial
 * bytes into one entry per tick, port and direction. It feeds command and answer bytes to a
 * ReplyCatcher, whose caught replies fill the published board identity. Nothing is published until
 * Attach has given the writer a block, and Attach also sizes the catcher for the driver kind.
 */
#include "boardview/board_publisher.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "link/board_command_letters.h"
#include "link/board_formats.h"

namespace wb::boardview {
namespace {

using shared::view::CameraPoint;
using shared::view::EntryKind;

// Each of the four edges gets this many points, so the outline holds 64 camera points.
constexpr int32_t kBorderPointsPerEdge = 16;
// ZelvoCom sends six filler bytes after the outline frame.
constexpr size_t kSerialOutlineBytes = link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
// In a USB input report, bytes 1 to 6 carry the answer and byte 7 says how many of them count; a
// count above 6 is cut to 6.
constexpr size_t kUsbCountByte = 7;
constexpr size_t kUsbMaxPayload = 6;

// "//./com12" and the like: the number after the last "com".
uint8_t PortNumber(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t at = lower.rfind("com");
  if (at == std::string::npos) return 0;
  int number = 0;
  for (size_t i = at + 3; i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i])) && number < 256; ++i) {
    number = number * 10 + (lower[i] - '0');
  }
  return number < 256 ? static_cast<uint8_t>(number) : 0;
}

}  // namespace

// --- the calibration as held ------------------------------------------------------------

std::vector<CameraPoint> ScreenBorderInCamera(const engine::ReferenceGrid& grid) {
  // Normalized cells of the working area's edge, through the forward model.
  const int32_t right = static_cast<int32_t>(engine::kNormalizedWidth) - 1;
  const int32_t bottom = static_cast<int32_t>(engine::kNormalizedHeight) - 1;
  std::vector<CameraPoint> border;
  const auto add = [&](int32_t x, int32_t y) {
    const engine::CameraPosition camera = engine::ForwardModelAt(grid, x, y);
    border.push_back({camera.u, camera.v});
  };
  // The points go clockwise from the top-left corner. Each edge uses k = 0 to 15 and stops one
  // step short of the next corner, where the next edge starts, so no corner is added twice. For
  // example, with right = 160 the top edge has x = 0, 10, …, 150.
  for (int32_t k = 0; k < kBorderPointsPerEdge; ++k) add(right * k / kBorderPointsPerEdge, 0);
  for (int32_t k = 0; k < kBorderPointsPerEdge; ++k) add(right, bottom * k / kBorderPointsPerEdge);
  for (int32_t k = 0; k < kBorderPointsPerEdge; ++k) add(right - right * k / kBorderPointsPerEdge, bottom);
  for (int32_t k = 0; k < kBorderPointsPerEdge; ++k) add(0, bottom - bottom * k / kBorderPointsPerEdge);
  return border;
}

// Screen size, inverse grid and reference grid size are always filled in. Targets and outline are
// added only when the tables are built, since they come from the measured grid.
shared::view::DriverCalibration HeldCalibration(const engine::ReferenceGrid& grid, const engine::PositionTables& tables,
                                                bool tablesBuilt) {
  shared::view::DriverCalibration held;
  held.screenWidth = grid.scrX;
  held.screenHeight = grid.scrY;
  const engine::InverseGrid& inverse = tables.Inverse();
  held.uNodeCount = inverse.GridCountA;
  held.uNodeStep = inverse.GridStepA;
  held.vNodeCount = inverse.GridCountB;
  held.vNodeStep = inverse.GridStepB;
  held.refNx = grid.RefNx;
  held.refNy = grid.RefNy;
  held.sideSpace = grid.sideSpace;
  if (!tablesBuilt) return held;
  // A 4 x 3 grid gives 12 targets; the clamp keeps the reads of Ul and Vl inside kMaxTargets even
  // for a negative or oversized product.
  const int32_t targets = std::clamp(grid.RefNx * grid.RefNy, 0, engine::kMaxTargets);
  for (int32_t k = 0; k < targets; ++k) held.targets.push_back({grid.Ul[k], grid.Vl[k]});
  held.outline = ScreenBorderInCamera(grid);
  return held;
}

// --- the ports ----------------------------------------------------------------------------

class BoardPublisher::UsbBus final : public platform::HidBus {
 public:
  UsbBus(platform::HidBus& inner, BoardPublisher& publisher) : inner_(inner), publisher_(publisher) {}

  // Attributes are remembered by path because Open receives only the path. Opening a path never
  // enumerated makes the map add an empty entry, so zeroed attributes are published for it.
  std::vector<platform::HidDeviceEntry> Enumerate() override {
    std::vector<platform::HidDeviceEntry> entries = inner_.Enumerate();
    for (const platform::HidDeviceEntry& entry : entries) attributes_[entry.path] = entry.attributes;
    return entries;
  }

  std::unique_ptr<platform::HidDevice> Open(const std::string& path) override {
    std::unique_ptr<platform::HidDevice> device = inner_.Open(path);
    if (!device) return nullptr;
    publisher_.UsbOpened(attributes_[path]);
    return std::make_unique<Device>(std::move(device), publisher_);
  }

 private:
  class Device final : public platform::HidDevice {
   public:
    Device(std::unique_ptr<platform::HidDevice> inner, BoardPublisher& publisher)
        : inner_(std::move(inner)), publisher_(publisher) {}
    platform::HidAttributes Attributes() override { return inner_->Attributes(); }
    platform::HidCapabilities Capabilities() override { return inner_->Capabilities(); }

    // Byte 1 is the report's count byte. The report is published before the board gets it, so the
    // command stands ahead of its answer in the channel.
    bool WriteReport(const platform::HidReport& report) override {
      // Keep-alives carry nothing for the view.
      if (report[1] != 0) publisher_.Output(report, 0);
      return inner_->WriteReport(report);
    }

    platform::HidReadResult ReadReport(platform::HidReport& report, uint32_t timeoutMs) override {
      const platform::HidReadResult result = inner_->ReadReport(report, timeoutMs);
      // Timeouts and any result other than a report or a failure publish nothing.
      if (result == platform::HidReadResult::kReport) publisher_.Input(report, 0);
      if (result == platform::HidReadResult::kFailed) publisher_.LinkLost(0);
      return result;
    }

   private:
    std::unique_ptr<platform::HidDevice> inner_;
    BoardPublisher& publisher_;
  };

  platform::HidBus& inner_;
  BoardPublisher& publisher_;
  std::map<std::string, platform::HidAttributes> attributes_;  // the opening thread only
};

class BoardPublisher::SerialBus final : public platform::SerialPorts {
 public:
  SerialBus(platform::SerialPorts& inner, BoardPublisher& publisher) : inner_(inner), publisher_(publisher) {}

  std::unique_ptr<platform::SerialPort> Open(const std::string& name) override {
    std::unique_ptr<platform::SerialPort> port = inner_.Open(name);
    if (!port) return nullptr;
    // This number tags every entry from the port, and PortOpened resets the identity to this
    // serial port.
    const uint8_t number = PortNumber(name);
    publisher_.PortOpened(number);
    return std::make_unique<Port>(std::move(port), publisher_, number);
  }

 private:
  class Port final : public platform::SerialPort {
   public:
    Port(std::unique_ptr<platform::SerialPort> inner, BoardPublisher& publisher, uint8_t number)
        : inner_(std::move(inner)), publisher_(publisher), number_(number) {}
    bool ReadState() override { return inner_->ReadState(); }
    bool ApplyLineSettings(const platform::SerialLineSettings& s) override { return inner_->ApplyLineSettings(s); }
    bool SetTimeouts(const platform::SerialTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool SetupQueues(uint32_t in, uint32_t out) override { return inner_->SetupQueues(in, out); }
    bool SetEventMask(uint32_t mask) override { return inner_->SetEventMask(mask); }

    int Write(const uint8_t* bytes, size_t count) override {
      if (count > 0) publisher_.Output({bytes, count}, number_);
      return inner_->Write(bytes, count);
    }

    int Read(uint8_t* buffer, size_t capacity) override {
      const int got = inner_->Read(buffer, capacity);
      if (got > 0) publisher_.Input({buffer, static_cast<size_t>(got)}, number_);
      if (got == 0) publisher_.QuietRead();
      // A failing port is reported once, not on every retry.
      if (got < 0 && !failing_) publisher_.LinkLost(number_);
      failing_ = got < 0;
      return got;
    }

   private:
    std::unique_ptr<platform::SerialPort> inner_;
    BoardPublisher& publisher_;
    uint8_t number_;
    bool failing_ = false;
  };

  platform::SerialPorts& inner_;
  BoardPublisher& publisher_;
};

class BoardPublisher::PointerPort final : public platform::Pointer {
 public:
  PointerPort(platform::Pointer& inner, BoardPublisher& publisher) : inner_(inner), publisher_(publisher) {}
  // The real pointer is called first; the view entry follows it.
  void MouseEvent(uint32_t flags, int32_t dx, int32_t dy) override {
    inner_.MouseEvent(flags, dx, dy);
    publisher_.PointerCall(flags, dx, dy);
  }

 private:
  platform::Pointer& inner_;
  BoardPublisher& publisher_;
};

// --- the publisher ---------------------------------------------------------------------------

BoardPublisher::BoardPublisher(platform::Os& os)
    : os_(os),
      usbBus_(std::make_unique<UsbBus>(os.hidBus, *this)),
      serialBus_(std::make_unique<SerialBus>(os.serialPorts, *this)),
      pointer_(std::make_unique<PointerPort>(os.pointer, *this)),
      catcher_(std::make_unique<ReplyCatcher>(link::kOutlineFrameBytes)) {}

BoardPublisher::~BoardPublisher() = default;

// The catcher is replaced here because a serial outline reply is longer by the trailer ZelvoCom
// sends after the frame; the constructor's catcher assumes USB.
void BoardPublisher::Attach(shared::SharedBlock block, shared::view::Writer writer) {
  catcher_ = std::make_unique<ReplyCatcher>(writer == shared::view::Writer::kSerialDriver ? kSerialOutlineBytes
                                                                                          : link::kOutlineFrameBytes);
  writer_.Attach(block, writer);
}

platform::HidBus& BoardPublisher::HidBus() { return *usbBus_; }
platform::SerialPorts& BoardPublisher::SerialPorts() { return *serialBus_; }
platform::Pointer& BoardPublisher::Pointer() { return *pointer_; }

void BoardPublisher::GatherSerial(bool sent, std::span<const uint8_t> bytes, uint8_t port) {
  const uint32_t now = os_.clock.TickCount();
  // Bytes from another tick, port or direction end the current entry. The flush comes before the
  // fields are overwritten, so the old bytes keep their own tick, port and direction.
  if (gatheredLength_ > 0 && (now != gatheredAt_ || port != gatheredPort_ || sent != gatheredSent_)) FlushSerial();
  gatheredAt_ = now;
  gatheredPort_ = port;
  gatheredSent_ = sent;
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), gathered_.size() - gatheredLength_);
    std::copy_n(bytes.begin(), take, gathered_.begin() + static_cast<std::ptrdiff_t>(gatheredLength_));
    gatheredLength_ += take;
    bytes = bytes.subspan(take);
    // A full buffer is published at once, so a long run of bytes becomes several entries of
    // gathered_.size() bytes each.
    if (gatheredLength_ == gathered_.size()) FlushSerial();
  }
}

void BoardPublisher::FlushSerial() {
  if (gatheredLength_ == 0) return;
  const std::span<const uint8_t> bytes = std::span(gathered_).first(gatheredLength_);
  if (gatheredSent_) {
    // The tick stored when the bytes arrived is used here, not the time of the flush.
    writer_.PublishOutput(gatheredAt_, gatheredPort_, bytes);
  } else {
    writer_.PublishInput(gatheredAt_, EntryKind::kInput, gatheredPort_, bytes);
  }
  gatheredLength_ = 0;
}

void BoardPublisher::Input(std::span<const uint8_t> bytes, uint8_t port) {
  if (!writer_.Attached()) return;
  // Port 0 is USB: each report becomes its own entry. Serial bytes are gathered instead.
  if (port == 0) {
    writer_.PublishInput(os_.clock.TickCount(), EntryKind::kInput, port, bytes);
  } else {
    GatherSerial(false, bytes, port);
  }
  // A USB report's answer bytes stand ahead of its count byte.
  std::span<const uint8_t> answer = bytes;
  if (bytes.size() == platform::kHidReportSize && port == 0) {
    // With a count byte of 4, the catcher sees bytes 1 to 4 of the report. Serial input goes to
    // the catcher whole.
    answer = bytes.subspan(1, std::min<size_t>(bytes[kUsbCountByte], kUsbMaxPayload));
  }
  if (const std::optional<CaughtReply> reply = catcher_->Received(answer)) Caught(*reply);
  // Light counters are checked after every input, but PublishLight writes only when they changed.
  PublishLight();
}

void BoardPublisher::Output(std::span<const uint8_t> bytes, uint8_t port) {
  if (!writer_.Attached()) return;
  const uint32_t now = os_.clock.TickCount();
  if (port == 0) {
    writer_.PublishOutput(now, port, bytes);
    // A USB output report's command bytes follow its count byte.
    catcher_->Sent(now, bytes.subspan(2, std::min<size_t>(bytes[1], 3)));
  } else {
    GatherSerial(true, bytes, port);
    catcher_->Sent(now, bytes);
  }
}

void BoardPublisher::LinkLost(uint8_t port) {
  if (!writer_.Attached()) return;
  // Gathered serial bytes are flushed first so they stand ahead of the link-lost entry in the
  // channel.
  FlushSerial();
  writer_.PublishInput(os_.clock.TickCount(), EntryKind::kLinkLost, port, {});
}

void BoardPublisher::PortOpened(uint8_t port) {
  if (!writer_.Attached()) return;
  FlushSerial();
  writer_.PublishInput(os_.clock.TickCount(), EntryKind::kPortOpened, port, {});
  // A new port starts a new identity. The fresh catcher drops any reply that was half caught on
  // the previous port.
  identity_ = {};
  identity_.link = shared::view::LinkKind::kSerial;
  identity_.serialPort = port;
  writer_.PublishIdentity(identity_);
  catcher_ = std::make_unique<ReplyCatcher>(kSerialOutlineBytes);
}

void BoardPublisher::UsbOpened(const platform::HidAttributes& attributes) {
  if (!writer_.Attached()) return;
  // The identity is reset here too, so type, identification and calibration replies caught before
  // this open are no longer published.
  identity_ = {};
  identity_.link = shared::view::LinkKind::kUsb;
  identity_.vendorId = attributes.vendorId;
  identity_.productId = attributes.productId;
  identity_.version = attributes.versionNumber;
  writer_.PublishIdentity(identity_);
}

void BoardPublisher::Caught(const CaughtReply& reply) {
  switch (reply.command) {
    // emplace replaces any earlier reply of the same kind. Each kind copies its fixed length: 4
    // bytes for the type reply, and the link constants for identification and calibration.
    case link::command::kTypeQuery: std::copy_n(reply.bytes.begin(), 4, identity_.typeReply.emplace().begin()); break;
    case link::command::kIdentify:
      std::copy_n(reply.bytes.begin(), link::kIdentificationBytes, identity_.identification.emplace().begin());
      break;
    case link::command::kDownload:
      std::copy_n(reply.bytes.begin(), link::kCalibrationBlockBytes, identity_.calibration.emplace().begin());
      break;
    // Replies to other commands leave the identity as it was and publish nothing.
    default: return;
  }
  writer_.PublishIdentity(identity_);
}

void BoardPublisher::PointerCall(uint32_t flags, int32_t dx, int32_t dy) {
  if (!writer_.Attached()) return;
  FlushSerial();
  uint8_t bytes[12];
  const uint32_t words[3] = {flags, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy)};
  for (size_t w = 0; w < 3; ++w) {
    // Each word is stored low byte first. A dx of 0x102 gives bytes 02 01 00 00, and a negative
    // value goes in as its two's-complement bits.
    for (size_t b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  }
  writer_.PublishInput(os_.clock.TickCount(), EntryKind::kPointer, 0, bytes);
}

void BoardPublisher::CalibrationRequestTaken(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  if (!writer_.Attached()) return;
  FlushSerial();
  // Each value is kept to its low byte only.
  const uint8_t grid[3] = {static_cast<uint8_t>(refNx), static_cast<uint8_t>(refNy), static_cast<uint8_t>(sideSpace)};
  writer_.PublishInput(os_.clock.TickCount(), EntryKind::kCalibrationRequest, 0, grid);
}

void BoardPublisher::TablesChanged(const engine::ReferenceGrid& grid, const engine::PositionTables& tables,
                                   bool tablesBuilt) {
  writer_.PublishCalibration(HeldCalibration(grid, tables, tablesBuilt));
}

void BoardPublisher::PublishLight() {
  if (!light_) return;
  const shared::view::LightCounters now{light_->ConsecutiveLight(), light_->Recovery(), light_->Abnormal()};
  // publishedLight_ holds what the channel last received, so repeated calls with unchanged
  // counters write nothing.
  if (now == publishedLight_) return;
  writer_.PublishLightCounters(now);
  publishedLight_ = now;
}

}  // namespace wb::boardview
