// The supervisor's count of receivers from the USB device list: instance
// identifiers of any length and content (a NUL ends one, as in the system's
// C strings), one per line of the input; an input starting with '!' stands
// for a system that gives no device set at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/quiet_ports.h"
#include "supervisor/supervisor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* memory = new wb::shared::PrivateBlock();
  static auto* quiet = new wb::fuzz::QuietOs(memory->Memory());
  if (size > 0 && data[0] == '!') {
    quiet->devices.instanceIds.reset();
  } else {
    std::vector<std::string> ids(1);
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        ids.emplace_back();
      } else {
        ids.back() += static_cast<char>(data[i]);
      }
    }
    quiet->devices.instanceIds = std::move(ids);
  }
  wb::supervisor::Supervisor supervisor(quiet->os);
  const bool any = supervisor.CountBoardDevices();
  if (any != (supervisor.HidDevNumber() != 0 || supervisor.ComDevNumber() != 0)) wb::fuzz::InvariantBroken();
  return 0;
}
