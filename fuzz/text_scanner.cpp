// The white-space scanner under every data file: tokens, decimals, hex and
// reals in any order, over text delivered in pieces of 1 to 64 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "datafiles/text_scanner.h"
#include "fuzz/support/memory_files.h"

using wb::datafiles::TextScanner;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = wb::fuzz::PieceSize(data[0]);
  const uint8_t order = data[1];  // two bits per read: which conversion comes next
  wb::fuzz::MemorySource source(data + 2, size - 2, piece);
  TextScanner scanner(source);
  std::string token;
  for (unsigned read = 0;; ++read) {
    int32_t number = 0;
    float real = 0;
    bool converted = false;
    switch ((order >> (2 * (read % 4))) & 3) {
      case 0: converted = scanner.ReadDecimal(number); break;
      case 1: converted = scanner.ReadHex(number); break;
      case 2: converted = scanner.ReadReal(real); break;
      case 3: converted = scanner.ReadToken(token); break;
    }
    if (token.size() > TextScanner::kMaxTokenLength) wb::fuzz::InvariantBroken();
    if (converted) continue;
    // What did not convert is taken as a label, as the file readers' next read does.
    if (!scanner.ReadToken(token)) break;
    if (token.empty() || token.size() > TextScanner::kMaxTokenLength) wb::fuzz::InvariantBroken();
    (void)wb::datafiles::LeadingDecimal(token);
  }
  return 0;
}
