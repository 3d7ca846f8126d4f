// read_block.exe [FIELD=VALUE ...]: opens the shared block "ScwMapFile" as
// the drivers do, optionally writes fields (as a driver or the supervisor
// would), and prints every named field on one line, "name=value" separated
// by spaces. Exit code 0, 1 when the block does not exist, 2 on a bad
// argument. Used by the Wine checks of the tray application.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/win32/win32_api.h"
#include "shared/shared_block.h"

namespace {

namespace offset = wb::shared::offset;

// One row per printed field: the offset into the shared block, and whether that field is a single
// byte rather than a 32-bit word.
struct Field {
  const char* name;
  size_t offset;
  bool isByte;
};

// This order is the order of the printed line; command-line names must match these strings
// exactly, case included.
constexpr Field kFields[] = {
    {"CalRows", offset::kCalRows, false},
    {"CommandRequest", offset::kCommandRequest, false},
    {"r18", offset::kReserved18, false},
    {"r1C", offset::kReserved1C, false},
    {"r20", offset::kReserved20, false},
    {"BoardPresentByte", offset::kBoardPresentByte, true},
    {"r50", offset::kReserved50, false},
    {"preMode", offset::kPreMode, false},
    {"r88", offset::kReserved88, false},
    {"r8C", offset::kReserved8C, false},
    {"HwEntry22", offset::kHwEntry22, false},
    {"VInfo", offset::kVInfo, false},
    {"RefNx", offset::kRefNx, false},
    {"RefNy", offset::kRefNy, false},
    {"CalibF", offset::kCalibF, false},
    {"sideSpace", offset::kSideSpace, false},
    {"HoldRightClickMode", offset::kHoldRightClickMode, false},
    {"SignKMode", offset::kSignKMode, false},
    {"DriverLiveness", offset::kDriverLiveness, false},
};

// The name is not null-terminated at '=', so the length check comes first: "CalRow" (length 6)
// cannot match "CalRows" by prefix. An empty name matches nothing.
const Field* FindField(const char* name, size_t length) {
  for (const Field& field : kFields) {
    if (std::strlen(field.name) == length && std::strncmp(field.name, name, length) == 0) return &field;
  }
  return nullptr;
}

bool Write(wb::shared::SharedBlock& block, const char* assignment) {
  const char* equals = std::strchr(assignment, '=');
  if (!equals) return false;
  // The name is the text before the first '='; for "RefNx=12" that is 5 characters.
  const Field* field = FindField(assignment, static_cast<size_t>(equals - assignment));
  if (!field) return false;
  // The value is parsed as base 10 and then narrowed to the field's width; for example,
  // BoardPresentByte=300 stores 300 mod 256 = 44.
  const long value = std::strtol(equals + 1, nullptr, 10);
  if (field->isByte) {
    block.WriteByte(field->offset, static_cast<uint8_t>(value));
  } else {
    block.WriteWord(field->offset, static_cast<int32_t>(value));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Opens only a block that already exists and never creates one, so a missing block exits with 1.
  HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, wb::shared::kBlockName);
  if (!mapping) {
    std::printf("no block \"%s\"\n", wb::shared::kBlockName);
    return 1;
  }
  void* view = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, wb::shared::kBlockSize);
  if (!view) {
    std::printf("the block cannot be mapped\n");
    return 1;
  }
  wb::shared::SharedBlock block(std::span<std::byte>(static_cast<std::byte*>(view), wb::shared::kBlockSize));
  // Assignments are applied in argument order before anything is read, so a later one to the same
  // field wins. Writes made before a bad argument stay in the block.
  for (int i = 1; i < argc; ++i) {
    if (!Write(block, argv[i])) {
      std::printf("bad assignment \"%s\"\n", argv[i]);
      return 2;
    }
  }
  for (const Field& field : kFields) {
    // Byte fields are widened to int32 so that both kinds print through the same format.
    const int32_t value = field.isByte ? block.ReadByte(field.offset) : block.ReadWord(field.offset);
    std::printf("%s=%ld ", field.name, static_cast<long>(value));
  }
  std::printf("\n");
  ::UnmapViewOfFile(view);
  ::CloseHandle(mapping);
  return 0;
}
