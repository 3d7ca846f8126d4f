// The board's answers to the type query ('T', 4 bytes) and to the
// identification request ('e', 64 bytes), as both drivers check them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "fuzz/support/memory_files.h"
#include "fuzz/support/quiet_ports.h"
#include "link/board_features.h"
#include "link/board_formats.h"
#include "shared/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs shorter than the 4-byte type reply are skipped; the bytes after it become the
  // identification.
  if (size < 4) return 0;
  const std::span<const uint8_t, 4> reply(data, 4);
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietSignals signals;
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  // The same reply is checked as both link kinds. An accepted one must give node counts of at most
  // 800 and an sbdR of at least 1.
  for (auto link : {wb::link::LinkKind::kUsb, wb::link::LinkKind::kSerial}) {
    const wb::link::TypeCheckResult checked = wb::link::CheckTypeReply(reply, link, block, diagnostics, signals);
    if (checked.outcome == wb::link::TypeCheckOutcome::kAccepted &&
        (checked.features.uNodeCount > 800 || checked.features.vNodeCount > 800 || checked.features.sbdR < 1)) {
      wb::fuzz::InvariantBroken();
    }
  }
  // A decoded reply encodes back to the same bytes.
  if (const std::optional<wb::link::BoardType> type = wb::link::DecodeTypeReply(reply)) {
    const std::optional<std::array<uint8_t, 4>> encoded = wb::link::EncodeTypeReply(*type);
    if (!encoded || !std::equal(encoded->begin(), encoded->end(), reply.begin())) wb::fuzz::InvariantBroken();
  }

  wb::link::IdentificationBytes identification{};
  // Bytes the input does not supply stay zero, and input bytes beyond the identification's size
  // are ignored.
  std::copy_n(data + 4, std::min(size - 4, identification.size()), identification.begin());
  (void)wb::link::IdentificationValid(identification);
  // Sealing must make any identification, whatever its bytes, pass the validity check.
  wb::link::SealIdentification(identification);
  if (!wb::link::IdentificationValid(identification)) wb::fuzz::InvariantBroken();
  return 0;
}
