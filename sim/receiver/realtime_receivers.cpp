#include "sim/receiver/realtime_receivers.h"

#include <algorithm>

#include "sim/receiver/serial_framing.h"
#include "sim/receiver/usb_framing.h"

namespace wb::sim {
namespace {

using Milliseconds = std::chrono::milliseconds;

receiver::BoardConfig ForLink(receiver::BoardConfig config, bool usb) {
  config.outlineFrameBytes = usb ? link::kOutlineFrameBytes : link::kOutlineFrameBytes + link::kSerialOutlineTrailer;
  return config;
}

std::vector<RealtimeBoardRunner::Chunk> Frame(const receiver::Emission& emission, bool usb) {
  if (!usb) return {receiver::serial::LineBytes(emission)};
  std::vector<RealtimeBoardRunner::Chunk> reports;
  for (const receiver::usb::Report& report : receiver::usb::InputReports(emission)) {
    reports.emplace_back(report.begin(), report.end());
  }
  return reports;
}

}  // namespace

// --- the receiver ---------------------------------------------------------------------

RealtimeReceiver::RealtimeReceiver(receiver::BoardConfig config, bool usb)
    : board_(ForLink(std::move(config), usb)),
      runner_(
          board_, [usb](const receiver::Emission& emission) { return Frame(emission, usb); },
          // The interrupt endpoint's interval paces USB reports; the serial
          // line's bytes arrive as the board produces them.
          usb ? Milliseconds(1) : Milliseconds(0),
          [this](const std::vector<uint8_t>& chunk) {
            if (send_) send_(chunk);
          },
          [this] {
            if (removed_) removed_();
          }) {}

void RealtimeReceiver::SetScript(receiver::PenTimeline script) {
  runner_.WithBoard(
      [&script](receiver::ReceiverBoard& board, receiver::BoardTime now) { board.SetScript(std::move(script), now); });
}

void RealtimeReceiver::WithBoard(const std::function<void(const receiver::ReceiverBoard&)>& inspect) {
  runner_.WithBoard([&inspect](receiver::ReceiverBoard& board, receiver::BoardTime) { inspect(board); });
}

// The runner's thread uses the link only between Start and Stop.
void RealtimeReceiver::Connect(Send send, std::function<void()> removed) {
  send_ = std::move(send);
  removed_ = std::move(removed);
  runner_.Start();
}

void RealtimeReceiver::Connected(HidDeviceLink link) {
  Connect(
      [sendInput = std::move(link.sendInput)](const std::vector<uint8_t>& bytes) {
        platform::HidReport report{};
        std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
        sendInput(report);
      },
      std::move(link.unplug));
}

void RealtimeReceiver::OutputReport(const platform::HidReport& report) {
  const std::vector<uint8_t> bytes = receiver::usb::CommandBytes(report);
  if (!bytes.empty()) runner_.Input(bytes);  // a keep-alive carries none
}

void RealtimeReceiver::Connected(SerialDeviceLink link) {
  Connect([send = std::move(link.send)](const std::vector<uint8_t>& bytes) { send(bytes); }, std::move(link.detach));
}

}  // namespace wb::sim
