#include "link/usb_link.h"

#include <algorithm>
#include <cstring>

#include "link/board_command_letters.h"
#include "shared/debug_log.h"

namespace wb::link {

// --- CommandQueue --------------------------------------------------------------

int32_t CommandQueue::Queue(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  int32_t pending = pending_.load();
  // A drained queue starts over at the front, so a position left behind by
  // an earlier long transfer never makes a short command look too big.
  if (pending <= 0) {
    position_ = 0;
    pending = 0;
  }
  const size_t start = static_cast<size_t>(position_) + static_cast<size_t>(pending);
  if (bytes.empty() || start + bytes.size() > kCapacity) return -1;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
  pending_.store(pending + static_cast<int32_t>(bytes.size()));
  return pending_.load();
}

void CommandQueue::FillResetSequence() {
  std::lock_guard lock(mutex_);
  bytes_.fill(command::kFiller);
  bytes_[0] = command::kReset;
  position_ = 0;
  pending_.store(kResetSequenceBytes);
}

size_t CommandQueue::TakeForReport(std::array<uint8_t, kBytesPerReport>& out) {
  std::lock_guard lock(mutex_);
  const int32_t pending = pending_.load();
  if (pending <= 0) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(pending), kBytesPerReport);
  std::copy_n(bytes_.begin() + position_, count, out.begin());
  if (pending >= 3) {
    pending_.store(pending - 3);
    position_ += 3;
  } else {
    // The last one or two bytes of a transfer return the queue to the front.
    pending_.store(0);
    position_ = 0;
  }
  return count;
}

void CommandQueue::ReplaceWith(uint8_t byte) {
  std::lock_guard lock(mutex_);
  bytes_[0] = byte;
  position_ = 0;
  pending_.store(1);
}

uint8_t CommandQueue::Front() const {
  std::lock_guard lock(mutex_);
  return bytes_[0];
}

void CommandQueue::Clear() {
  std::lock_guard lock(mutex_);
  position_ = 0;
  pending_.store(0);
}

int32_t CommandQueue::Position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

// --- ReceiveBuffer -------------------------------------------------------------

ReceiveBuffer::AppendResult ReceiveBuffer::Append(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (tail_ > kOverflowTail) {
    tail_ = 0;
    readPosition_ = 0;
    unread_.store(0);
    return AppendResult::kOverflow;
  }
  // A tail of at most 990 leaves room for any one report's payload.
  const size_t count = std::min(bytes.size(), kCapacity - static_cast<size_t>(tail_));
  std::copy_n(bytes.begin(), count, bytes_.begin() + tail_);
  tail_ += static_cast<int32_t>(count);
  unread_.fetch_add(static_cast<int32_t>(count));
  return AppendResult::kAppended;
}

size_t ReceiveBuffer::Take(std::span<uint8_t> destination) {
  std::lock_guard lock(mutex_);
  const int32_t unread = unread_.load();
  const size_t count = std::min(destination.size(), static_cast<size_t>(std::max(unread, 0)));
  std::copy_n(bytes_.begin() + readPosition_, count, destination.begin());
  readPosition_ += static_cast<int32_t>(count);
  unread_.store(unread - static_cast<int32_t>(count));
  if (unread_.load() == 0) {
    readPosition_ = 0;
    tail_ = 0;
  }
  return count;
}

int32_t ReceiveBuffer::Tail() const {
  std::lock_guard lock(mutex_);
  return tail_;
}

void ReceiveBuffer::Reset() {
  std::lock_guard lock(mutex_);
  tail_ = 0;
  readPosition_ = 0;
  unread_.store(0);
}

// --- UsbLink -------------------------------------------------------------------

bool IsAcceptedBoard(const platform::HidAttributes& attributes, UsbDeviceId extra) {
  const auto matches = [&](UsbDeviceId id) {
    return attributes.vendorId == id.vendorId && attributes.productId == id.productId;
  };
  return std::any_of(kBuiltInBoardIds.begin(), kBuiltInBoardIds.end(), matches) || matches(extra);
}

// What the reader thread shares with the link. The device stays alive while
// the reader may be inside ReadReport: both hold it.
struct UsbLink::Reader {
  std::shared_ptr<platform::HidDevice> device;
  ReportCallback callback;
  std::atomic<bool> running{true};
  std::unique_ptr<platform::Event> ended;
};

UsbLink::UsbLink(LinkPorts ports) : ports_(ports) {}

UsbLink::~UsbLink() = default;

std::unique_ptr<platform::HidDevice> UsbLink::OpenBoardDevice(UsbDeviceId extra) {
  for (const platform::HidDeviceEntry& entry : ports_.hidBus.Enumerate()) {
    if (!IsAcceptedBoard(entry.attributes, extra)) continue;
    std::unique_ptr<platform::HidDevice> device = ports_.hidBus.Open(entry.path);
    if (!device) continue;
    LogDebug(ports_.diagnostics, "Detected VendorID=%x, ProductID=%x", entry.attributes.vendorId,
             entry.attributes.productId);
    return device;
  }
  return nullptr;
}

int UsbLink::StartLink(ReportCallback callback, UsbDeviceId extra) {
  std::shared_ptr<platform::HidDevice> device = OpenBoardDevice(extra);
  if (!device) return 3;
  auto reader = std::make_shared<Reader>();
  reader->device = device;
  reader->callback = std::move(callback);
  reader->ended = ports_.clock.CreateEvent(false, false);
  {
    std::lock_guard lock(mutex_);
    device_ = device;
    reader_ = reader;
  }
  if (!ports_.threads.Start("reader", [reader] { ReaderLoop(reader); })) {
    // Without a reader nothing arrives; the reply time-outs stop the program.
    reader->ended->Set();
  }
  return 0;
}

void UsbLink::ReaderLoop(const std::shared_ptr<Reader>& reader) {
  platform::HidReport report{};
  while (reader->running.load()) {
    switch (reader->device->ReadReport(report, kReadWaitMs)) {
      case platform::HidReadResult::kReport:
        if (reader->running.load()) reader->callback(&report);
        break;
      case platform::HidReadResult::kFailed: reader->callback(nullptr); break;
      case platform::HidReadResult::kShort:
        // A read of another size ends the reader; the link stays silent.
        reader->ended->Set();
        return;
      case platform::HidReadResult::kTimedOut: break;
    }
  }
  reader->ended->Set();
}

void UsbLink::SendTick() {
  std::array<uint8_t, CommandQueue::kBytesPerReport> bytes{};
  const size_t count = queue_.TakeForReport(bytes);
  if (count == 0) {
    if (++idleTicks_ <= kIdleTicksBeforeKeepAlive) return;
    idleTicks_ = 0;
  }
  platform::HidReport report{};
  report[1] = static_cast<uint8_t>(count);
  std::copy_n(bytes.begin(), count, report.begin() + 2);
  std::shared_ptr<platform::HidDevice> device;
  {
    std::lock_guard lock(mutex_);
    device = device_;
  }
  // A failed write still consumed the bytes, so a drain always finishes.
  if (device) device->WriteReport(report);
}

void UsbLink::CloseBoardLink() {
  std::shared_ptr<Reader> reader;
  {
    std::lock_guard lock(mutex_);
    reader = std::move(reader_);
    device_.reset();
  }
  if (!reader) return;
  reader->running.store(false);
  // The reader may still be inside its 100 ms read; it keeps the device
  // alive until it leaves, whether or not it makes it in time.
  reader->ended->Wait(kReadWaitMs);
}

bool UsbLink::IsOpen() const {
  std::lock_guard lock(mutex_);
  return device_ != nullptr;
}

void UsbLink::ToggleRunHold() {
  queue_.ReplaceWith(queue_.Front() == command::kRun ? command::kHold : command::kRun);
  LogDebug(ports_.diagnostics, "Send r/p");
}

void UsbLink::SendDownload() {
  queue_.ReplaceWith(command::kDownload);
  LogDebug(ports_.diagnostics, "Send d");
}

}  // namespace wb::link
