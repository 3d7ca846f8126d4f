// HW.txt as both drivers and the tray application read it.
#include <cstddef>
#include <cstdint>

#include "datafiles/hardware_parameters.h"
#include "fuzz/support/memory_files.h"
#include "fuzz/support/quiet_ports.h"
#include "shared/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the read piece size: 5 gives 5 % 64 + 1 = 6 bytes per read, while 200
  // gives whole 4096-byte reads.
  wb::fuzz::MemoryFiles files(data + 1, size - 1, wb::fuzz::PieceSize(data[0]));
  wb::fuzz::QuietDiagnostics diagnostics;
  wb::fuzz::QuietSignals signals;
  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block(memory.Memory());
  // Each load opens a fresh source at offset 0, so both variants and the tray read the same bytes;
  // results are discarded, so only crashes count.
  for (auto variant : {wb::datafiles::DriverVariant::kUsb, wb::datafiles::DriverVariant::kSerial}) {
    (void)wb::datafiles::LoadHardwareParameters(variant, files, diagnostics, signals, block);
  }
  (void)wb::datafiles::LoadTrayHardwareParameters(files, block);
  return 0;
}
