#pragma once
// ZelvoHID's link to the receiver: the send queue every thread fills, the
// buffer the board's replies collect in, the reader thread that hands every
// 9-byte input report to the engine, and the 15 ms send tick that takes up to
// three queued bytes per output report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/hid_bus.h"
#include "platform/ports/threads.h"

namespace wb::link {

// --- CommandQueue --------------------------------------------------------------

class CommandQueue {
 public:
  static constexpr size_t kCapacity = 640;
  static constexpr size_t kBytesPerReport = 3;
  static constexpr int32_t kResetSequenceBytes = 600;

  // Appends behind the pending bytes; returns the new pending count, or -1
  // when the bytes would not fit in the queue (nothing is written then).
  int32_t Queue(std::span<const uint8_t> bytes);
  // 'R' then 'o' up to the end of the queue, 600 bytes pending from position 0.
  void FillResetSequence();
  // The next bytes of one output report (0 to 3); pending and position move
  // on as the send tick defines it.
  size_t TakeForReport(std::array<uint8_t, kBytesPerReport>& out);
  // Puts `byte` alone at the front, overwriting whatever was queued.
  void ReplaceWith(uint8_t byte);
  uint8_t Front() const;
  void Clear();

  int32_t Pending() const { return pending_.load(); }
  int32_t Position() const;

 private:
  mutable std::mutex mutex_;  // position, pending and bytes change together
  std::array<uint8_t, kCapacity> bytes_{};
  int32_t position_ = 0;
  std::atomic<int32_t> pending_{0};
};

// --- ReceiveBuffer -------------------------------------------------------------

// Linear, not circular: it fills from 0 and returns to 0 when a reader drains
// it exactly, when it passes 990 bytes, or on Reset.
class ReceiveBuffer {
 public:
  static constexpr size_t kCapacity = 1024;
  static constexpr int32_t kOverflowTail = 990;

  enum class AppendResult { kAppended, kOverflow };
  // Beyond 990 bytes the buffer is emptied and these bytes are lost.
  AppendResult Append(std::span<const uint8_t> bytes);
  // Copies min(n, unread) bytes; returns how many.
  size_t Take(std::span<uint8_t> destination);
  int32_t Unread() const { return unread_.load(); }
  int32_t Tail() const;
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::array<uint8_t, kCapacity> bytes_{};
  int32_t tail_ = 0;
  int32_t readPosition_ = 0;
  std::atomic<int32_t> unread_{0};
};

// --- the link ------------------------------------------------------------------

struct UsbDeviceId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// The receivers the driver opens; HW.txt may name one more pair.
constexpr std::array<UsbDeviceId, 2> kBuiltInBoardIds{{{0x2246, 0x0001}, {0x10C4, 0x0001}}};
bool IsAcceptedBoard(const platform::HidAttributes& attributes, UsbDeviceId extra);

struct LinkPorts {
  platform::HidBus& hidBus;
  platform::Clock& clock;
  platform::Threads& threads;
  platform::Diagnostics& diagnostics;
};

// Called on the reader thread for every input report (null: a completed read
// failed, the link is lost).
using ReportCallback = std::function<void(const platform::HidReport* report)>;

class UsbLink {
 public:
  static constexpr uint32_t kSendTickMs = 15;
  static constexpr uint32_t kReadWaitMs = 100;
  static constexpr int kIdleTicksBeforeKeepAlive = 10;  // the 11th idle tick sends one

  explicit UsbLink(LinkPorts ports);
  ~UsbLink();
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  // The first listed device whose vendor/product pair is accepted; logs
  // "Detected VendorID=%x, ProductID=%x". Null when none matched.
  std::unique_ptr<platform::HidDevice> OpenBoardDevice(UsbDeviceId extra);
  // 0 when the board was opened and the reader started, 3 when no device matched.
  int StartLink(ReportCallback callback, UsbDeviceId extra);
  // The dialog thread's timer: up to three queued bytes, or a keep-alive
  // after eleven idle ticks.
  void SendTick();
  // Stops the reader (waiting at most 100 ms for it) and lets the device go.
  // Safe when nothing is open.
  void CloseBoardLink();
  bool IsOpen() const;

  // The diagnostic actions of the hidden test panel.
  void ToggleRunHold();
  void SendDownload();

  CommandQueue& Queue() { return queue_; }

 private:
  struct Reader;
  static void ReaderLoop(const std::shared_ptr<Reader>& reader);

  LinkPorts ports_;
  CommandQueue queue_;
  int idleTicks_ = 0;         // dialog thread only
  mutable std::mutex mutex_;  // guards device_ and reader_ against a concurrent close
  std::shared_ptr<platform::HidDevice> device_;
  std::shared_ptr<Reader> reader_;
};

}  // namespace wb::link
