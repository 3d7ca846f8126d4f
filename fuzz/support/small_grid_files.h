#pragma once
// Data files for targets that start a driver: only TAB_Def.dat is there, and
// it asks for a small inverse grid (12 x 12 nodes, 100 camera units apart),
// so a table build searches a fraction of the board type's grid.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/support/memory_files.h"
#include "fuzz/support/quiet_ports.h"

namespace wb::fuzz {

class SmallGridFiles : public NoFiles {
 public:
  std::unique_ptr<platform::ByteSource> OpenForReading(const std::string& path) override {
    if (!path.ends_with("TAB_Def.dat")) return nullptr;
    return std::make_unique<MemorySource>(kGrid, sizeof kGrid - 1, sizeof kGrid);
  }

 private:
  static constexpr uint8_t kGrid[] = "12 12 100 100\n";
};

}  // namespace wb::fuzz
