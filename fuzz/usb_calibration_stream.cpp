// The board's record stream as ZelvoHID's calibration run reads it from the
// ReceiveBuffer, target after target, until the stream runs dry and the reply
// wait gives up (which ends the program).
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/support/usb_intake_rig.h"
#include "hiddriver/report_intake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* rig = new wb::fuzz::UsbIntakeRig();
  rig->Reset();
  // The reader thread appends six payload bytes per report; 990 bytes is as
  // much as the buffer takes before it empties itself.
  std::span<const uint8_t> stream(data, std::min<size_t>(size, wb::link::ReceiveBuffer::kOverflowTail));
  while (!stream.empty()) {
    const size_t count = std::min<size_t>(stream.size(), 6);
    (void)rig->receive.Append(stream.first(count));
    stream = stream.subspan(count);
  }
  try {
    for (;;) {
      double u = -1;
      double v = -1;
      if (wb::hiddriver::ReadStreamSample(rig->board, u, v) == 1 &&
          !(u > 10 && u < wb::hiddriver::kMaxSampleU && v > 10 && v < wb::hiddriver::kMaxSampleV)) {
        wb::fuzz::InvariantBroken();
      }
    }
  } catch (const wb::fuzz::ProcessEnded&) {
    // The stream ran dry: the board counts as silent.
  }
  return 0;
}
