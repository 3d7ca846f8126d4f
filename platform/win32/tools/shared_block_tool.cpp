// shared_block_tool.exe: stands in for the tray application's part in the
// shared block, for the Wine checks.
//
//   shared_block_tool create              creates "ScwMapFile" with the tray's
//                                         start-up values and holds it until
//                                         killed, printing "preMode N" at the
//                                         start and at every change
//   shared_block_tool read FIELD          prints the field of the existing block
//   shared_block_tool write FIELD VALUE   writes it
//
// FIELD: preMode, BoardPresentByte, CalibF or CommandRequest. Exit code 0 on
// success, 1 when there is no block, 2 on a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/win32/win32_api.h"
#include "platform/win32/win32_shared_memory.h"
#include "shared/shared_block.h"

namespace {

using wb::shared::SharedBlock;

struct Field {
  const char* name;
  size_t offset;
  bool isByte;
};

constexpr Field kFields[] = {
    {"preMode", wb::shared::offset::kPreMode, false},
    {"BoardPresentByte", wb::shared::offset::kBoardPresentByte, true},
    {"CalibF", wb::shared::offset::kCalibF, false},
    {"CommandRequest", wb::shared::offset::kCommandRequest, false},
};

// How often the holder looks at preMode: well below any step of a driver.
constexpr DWORD kWatchIntervalMs = 10;

const Field* FindField(const char* name) {
  for (const Field& field : kFields) {
    if (std::strcmp(field.name, name) == 0) return &field;
  }
  return nullptr;
}

int Usage() {
  std::printf(
      "usage: shared_block_tool create | read FIELD | write FIELD VALUE\n"
      "FIELD: preMode, BoardPresentByte, CalibF, CommandRequest\n");
  return 2;
}

[[noreturn]] void HoldAndWatch(SharedBlock block) {
  std::optional<int32_t> shown;
  for (;;) {
    const int32_t preMode = block.PreModeValue();
    if (preMode != shown) {
      std::printf("preMode %d\n", static_cast<int>(preMode));
      std::fflush(stdout);
      shown = preMode;
    }
    ::Sleep(kWatchIntervalMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  wb::platform::win32::Win32SharedMemory memory;
  if (argc == 2 && std::strcmp(argv[1], "create") == 0) {
    const std::span<std::byte> view =
        memory.Create(wb::shared::kBlockName, wb::shared::kBlockSize, wb::shared::kBlockProtection);
    if (view.empty()) {
      std::printf("cannot create %s\n", wb::shared::kBlockName);
      return 1;
    }
    SharedBlock block(view);
    block.WriteTrayInitialValues();
    HoldAndWatch(block);
  }
  const bool read = argc == 3 && std::strcmp(argv[1], "read") == 0;
  const bool write = argc == 4 && std::strcmp(argv[1], "write") == 0;
  const Field* field = argc >= 3 ? FindField(argv[2]) : nullptr;
  if ((!read && !write) || !field) return Usage();

  const wb::platform::OpenedBlock opened = memory.OpenExisting(wb::shared::kBlockName, wb::shared::kBlockSize);
  if (opened.outcome != wb::platform::OpenedBlock::Outcome::kMapped) {
    std::printf("no block %s\n", wb::shared::kBlockName);
    return 1;
  }
  SharedBlock block(opened.view);
  if (read) {
    std::printf("%d\n",
                field->isByte ? block.ReadByte(field->offset) : static_cast<int>(block.ReadWord(field->offset)));
    return 0;
  }
  const long value = std::strtol(argv[3], nullptr, 0);
  if (field->isByte) {
    block.WriteByte(field->offset, static_cast<uint8_t>(value));
  } else {
    block.WriteWord(field->offset, static_cast<int32_t>(value));
  }
  return 0;
}
