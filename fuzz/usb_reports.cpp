// ZelvoHID's input reports in command and tracking mode, interleaved with
// what the other threads do meanwhile: the tray's CommandRequest, the send
// tick taking queued bytes, a worker taking replies, a mode change.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/usb_intake_rig.h"
#include "hiddriver/report_intake.h"

namespace {

enum class Step : uint8_t { kReport, kCommandRequest, kSendTick, kTakeReply, kSwitchMode, kMaxValue = kSwitchMode };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* rig = new wb::fuzz::UsbIntakeRig();
  rig->Reset();
  std::atomic<uint8_t> boardPresentValue{0x5A};
  wb::hiddriver::ReportIntake intake(rig->board, rig->receive, rig->block, rig->tracking, rig->diagnostics,
                                     boardPresentValue);
  FuzzedDataProvider input(data, size);
  auto mode = input.ConsumeBool() ? wb::hiddriver::IntakeMode::kTracking : wb::hiddriver::IntakeMode::kCommand;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeEnum<Step>()) {
      case Step::kReport: {
        wb::platform::HidReport report{};
        const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(report.size());
        std::copy(bytes.begin(), bytes.end(), report.begin());
        intake.Take(report, mode);
        break;
      }
      case Step::kCommandRequest: rig->block.SetCommandRequest(input.ConsumeIntegralInRange<int32_t>(-2, 6)); break;
      case Step::kSendTick: {
        std::array<uint8_t, wb::link::CommandQueue::kBytesPerReport> sent{};
        (void)rig->queue.TakeForReport(sent);
        break;
      }
      case Step::kTakeReply: {
        std::array<uint8_t, 256> reply{};
        (void)rig->receive.Take(std::span(reply).first(input.ConsumeIntegralInRange<size_t>(1, reply.size())));
        break;
      }
      case Step::kSwitchMode:
        mode = mode == wb::hiddriver::IntakeMode::kCommand ? wb::hiddriver::IntakeMode::kTracking
                                                           : wb::hiddriver::IntakeMode::kCommand;
        break;
    }
    if (rig->receive.Tail() > static_cast<int32_t>(wb::link::ReceiveBuffer::kCapacity) || rig->receive.Unread() < 0 ||
        rig->queue.Pending() < 0 || rig->queue.Pending() > static_cast<int32_t>(wb::link::CommandQueue::kCapacity)) {
      wb::fuzz::InvariantBroken();
    }
  }
  return 0;
}
