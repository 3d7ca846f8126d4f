// The outline upload of both drivers, from any tables and any SBD_R to the
// bytes on the wire: ZelvoHID's through its send queue and the 15 ms send
// tick, ZelvoCom's through its serial port, each to a board that answers
// 'g' and acknowledges the frame. What the board received is decoded word
// by word and compared with every band of the tables; both links must carry
// the same frame, and both uploads must count as acknowledged.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fuzz/support/outline_check.h"
#include "fuzz/support/quiet_ports.h"
#include "fuzz/support/serial_board_line.h"
#include "link/board_command_letters.h"
#include "link/serial_board_commands.h"
#include "link/serial_link.h"
#include "link/usb_board_commands.h"
#include "link/usb_link.h"
#include "shared/shared_block.h"

namespace {

using wb::fuzz::InvariantBroken;
using wb::link::kOutlineFrameBytes;

constexpr uint8_t kOutlineReady = 0xBB;
constexpr uint8_t kOutlineAcknowledge = 0x11;

// The board's side of an upload: 'g', then the frame (and on a serial link
// six filler bytes); the answer to 'g' and the acknowledgement are queued
// for the driver to read.
struct OutlineBoard {
  size_t frameBytes = kOutlineFrameBytes;
  std::vector<uint8_t> received;  // everything after 'g'
  bool commanded = false;
  std::deque<uint8_t> replies;

  void Start() { received.clear(), commanded = false, replies.clear(); }
  void Take(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (!commanded) {
        if (bytes[i] != wb::link::command::kOutline) InvariantBroken();
        commanded = true;
        replies.insert(replies.end(), 3, kOutlineReady);
        continue;
      }
      received.push_back(bytes[i]);
      if (received.size() == frameBytes) replies.insert(replies.end(), 4, kOutlineAcknowledge);
    }
  }
};

// ZelvoCom's link: the probe finds a receiver on COM1, then the line goes
// to the outline board; every write is kept with its size.
struct SerialOutlineLine {
  explicit SerialOutlineLine(const wb::fuzz::QuietClock& clock) : probe(clock) {
    probe.answering = true;
    board.frameBytes = kOutlineFrameBytes + wb::link::kSerialOutlineTrailer;
  }
  void Write(const uint8_t* bytes, size_t count) {
    if (probing) return probe.Write(bytes, count);
    writeSizes.push_back(count);
    board.Take(bytes, count);
  }
  size_t Read(uint8_t* buffer, size_t capacity) {
    if (probing) return probe.Read(buffer, capacity);
    const size_t count = std::min(capacity, board.replies.size());
    std::copy_n(board.replies.begin(), count, buffer);
    board.replies.erase(board.replies.begin(), board.replies.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

  wb::fuzz::BoardLine probe;
  bool probing = true;
  OutlineBoard board;
  std::vector<size_t> writeSizes;
};

struct Links {
  Links()
      : block(memory.Memory()),
        line(clock),
        ports(line),
        serialLink({ports, clock, diagnostics, signals}),
        serialBoard(serialLink, {clock, diagnostics, signals, files}),
        usbBoard(queue, receive, block, {clock, diagnostics, signals, [this] { threads.Exit(0); }}) {
    if (serialLink.FindBoardPort() != 1) InvariantBroken();
    line.probing = false;
    // The dialog thread's send tick while the uploading thread sleeps; the
    // board's answers arrive as reply bytes.
    clock.whileAsleep = [this] {
      while (static_cast<int32_t>(clock.now - nextTickAt) >= 0) {
        std::array<uint8_t, wb::link::CommandQueue::kBytesPerReport> sent{};
        usbOutline.Take(sent.data(), queue.TakeForReport(sent));
        nextTickAt += wb::link::UsbLink::kSendTickMs;
      }
      std::vector<uint8_t> replies(usbOutline.replies.begin(), usbOutline.replies.end());
      usbOutline.replies.clear();
      if (!replies.empty()) receive.Append(replies);
    };
  }

  wb::fuzz::QuietClock clock;
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietSignals signals;
  wb::fuzz::QuietThreads threads;
  wb::fuzz::NoFiles files;
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block;
  SerialOutlineLine line;
  wb::fuzz::PortsWithBoardOnCom1<SerialOutlineLine> ports;
  wb::link::SerialLink serialLink;
  wb::link::SerialBoard serialBoard;
  wb::link::CommandQueue queue;
  wb::link::ReceiveBuffer receive;
  wb::link::UsbBoard usbBoard;
  OutlineBoard usbOutline;
  uint32_t nextTickAt = 0;
};

// Band values as the outline build leaves them (0 up to the board type's
// default, or a few below), or anything at all.
wb::link::OutlineTables Tables(FuzzedDataProvider& input) {
  const bool anyValue = input.ConsumeBool();
  auto value = [&] {
    return anyValue ? input.ConsumeIntegral<int32_t>() : input.ConsumeIntegralInRange<int32_t>(-8, 1100);
  };
  wb::link::OutlineTables tables;
  for (size_t band = 0; band < wb::link::kOutlineBandCount; ++band) tables.lower[band] = value();
  for (size_t band = 0; band < wb::link::kOutlineBandCount; ++band) tables.upper[band] = value();
  return tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* links = new Links();
  FuzzedDataProvider input(data, size);
  wb::link::BoardFeatures features;
  features.sbdR = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-1, 8) : input.ConsumeIntegral<int32_t>();
  const wb::link::OutlineTables tables = Tables(input);

  links->line.board.Start();
  links->line.writeSizes.clear();
  if (links->serialBoard.UploadOutline(tables, features) != 1) InvariantBroken();
  const std::vector<uint8_t>& serial = links->line.board.received;
  if (serial.size() != kOutlineFrameBytes + wb::link::kSerialOutlineTrailer) InvariantBroken();
  wb::fuzz::CheckOutlineFrame(tables, features.sbdR, std::span(serial).first<kOutlineFrameBytes>());
  // 'g', the frame word by word, then the six filler bytes in one write.
  const std::vector<size_t>& sizes = links->line.writeSizes;
  if (sizes.size() != 2 + kOutlineFrameBytes / 2 || sizes.front() != 1 || sizes.back() != 6 ||
      !std::all_of(sizes.begin() + 1, sizes.end() - 1, [](size_t s) { return s == 2; }) ||
      !std::all_of(serial.begin() + kOutlineFrameBytes, serial.end(),
                   [](uint8_t b) { return b == wb::link::command::kFiller; }))
    InvariantBroken();

  links->usbOutline.Start();
  links->queue.Clear();
  links->receive.Reset();
  if (links->usbBoard.UploadOutline(tables, features) != 1) InvariantBroken();
  const std::vector<uint8_t>& usb = links->usbOutline.received;
  if (!std::equal(usb.begin(), usb.end(), serial.begin(), serial.begin() + kOutlineFrameBytes) ||
      usb.size() != kOutlineFrameBytes)
    InvariantBroken();
  return 0;
}
