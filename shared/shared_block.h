#pragma once
// The named block every program of the suite shares: its layout, the driver
// status values, and every name and message that crosses a process boundary.
//
// The block has no lock. Every field is a naturally aligned 32-bit or 8-bit
// value that is read and written whole (atomic_ref), so a reader never sees
// half of another process's store.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace wb::shared {

constexpr const char* kBlockName = "ScwMapFile";
constexpr size_t kBlockSize = 0x4000;
// PAGE_READWRITE | SEC_COMMIT | SEC_NOCACHE
constexpr uint32_t kBlockProtection = 0x18000004u;

// Byte offsets of the fields.
namespace offset {
constexpr size_t kReserved04 = 0x04;
constexpr size_t kCalRows = 0x08;
constexpr size_t kCommandRequest = 0x0C;
constexpr size_t kReserved14 = 0x14;
constexpr size_t kReserved18 = 0x18;
constexpr size_t kReserved1C = 0x1C;
constexpr size_t kReserved20 = 0x20;
constexpr size_t kBoardIdBytes = 0x24;  // 5 bytes, 0x24..0x28
constexpr size_t kBoardPresentByte = 0x29;
constexpr size_t kReserved3C = 0x3C;
constexpr size_t kReserved40 = 0x40;
constexpr size_t kReserved44 = 0x44;
constexpr size_t kReserved4C = 0x4C;
constexpr size_t kReserved50 = 0x50;
constexpr size_t kReserved54 = 0x54;
constexpr size_t kReserved5C = 0x5C;
constexpr size_t kPreMode = 0x78;
constexpr size_t kReservedByte7C = 0x7C;
constexpr size_t kReserved88 = 0x88;
constexpr size_t kReserved8C = 0x8C;
constexpr size_t kReserved90 = 0x90;
constexpr size_t kReserved94 = 0x94;
constexpr size_t kReserved9C = 0x9C;
constexpr size_t kReservedA0 = 0xA0;
constexpr size_t kReservedA4 = 0xA4;
constexpr size_t kMoveThr = 0xE0;
constexpr size_t kHwEntry22 = 0xE4;
constexpr size_t kVInfo = 0xE8;
constexpr size_t kRefNx = 0xF4;
constexpr size_t kRefNy = 0xF8;
constexpr size_t kCalibF = 0x100;
constexpr size_t kSideSpace = 0x104;
constexpr size_t kHoldRightClickMode = 0x108;
constexpr size_t kSignKMode = 0x10C;
constexpr size_t kTypeMain = 0x110;
constexpr size_t kTypeVer = 0x114;
constexpr size_t kDriverLiveness = 0x934;

// Other programs address the block by these numbers; an edit that moves a
// field breaks every copy of the suite already installed.
static_assert(kCalRows == 0x08 && kCommandRequest == 0x0C && kBoardIdBytes == 0x24 && kBoardPresentByte == 0x29);
static_assert(kPreMode == 0x78 && kMoveThr == 0xE0 && kHwEntry22 == 0xE4 && kVInfo == 0xE8);
static_assert(kRefNx == 0xF4 && kRefNy == 0xF8 && kCalibF == 0x100 && kSideSpace == 0x104);
static_assert(kHoldRightClickMode == 0x108 && kSignKMode == 0x10C && kTypeMain == 0x110 && kTypeVer == 0x114);
static_assert(kDriverLiveness == 0x934);
}  // namespace offset

constexpr size_t kBoardIdByteCount = 5;
// The identification bytes end where the heartbeat byte starts.
static_assert(offset::kBoardIdBytes + kBoardIdByteCount == offset::kBoardPresentByte);

// Driver status in `preMode`.
enum class PreMode : int32_t {
  kStopped = -1,
  kBlockAttached = 1,
  kLinkOpen = 2,
  kBoardAccepted = 3,
  kLoadingCalibration = 4,
  kCalibrating = 5,
  kRunning = 9,
};
const char* PreModeName(int32_t value);

// Window titles, classes and kernel-object names.
namespace names {
constexpr const char* kCalibrationWindowTitle = "SCWCAL_WINDOW";
constexpr const char* kSupervisorWindowTitle = "ZelvoMarlet";
constexpr const char* kSerialMessageWindowTitle = "Marlet_Receiver";
constexpr const char* kSerialMessageWindowClass = "MsgClass";
constexpr const char* kResponseEvent = "Response_Signal";
// Single-instance mutexes (the tray's is named after its own executable).
constexpr const char* kSupervisorMutex = "Zelvo";
constexpr const char* kHidDriverMutex = "ZelvoHID";
constexpr const char* kSerialDriverMutex = "ZelvoCom.exe";
// Executables one program starts or looks for.
constexpr const char* kSupervisorExe = "Zelvo.exe";
constexpr const char* kHidDriverExe = "ZelvoHID.exe";
constexpr const char* kSerialDriverExe = "ZelvoCom.exe";
}  // namespace names

// Window messages between the programs.
constexpr uint32_t kCalibrationReportMessage = 3034;  // 0x0BDA
constexpr uint32_t kResponseSignalMessage = 3031;     // 0x0BD7
static_assert(kCalibrationReportMessage == 0x0BDA && kResponseSignalMessage == 0x0BD7);

// Codes carried in wParam of message 3034 with lParam 0; a target carries
// its pixel position (x, y) with y never 0.
enum CalibrationCode : uint32_t {
  kCalDataError = 1,
  kCalLightInterference = 2,
  kCalIllegalParameter = 3,
  kCalRunStarted = 4,
  kCalFinished = 5,
  kCalEndWithoutMessage = 6,
  kCalAllTargetsCaptured = 7,
};

// CommandRequest values an outside program writes.
enum CommandRequestCode : int32_t {
  kRequestNone = 0,
  kRequestSend7 = 1,
  kRequestSend8 = 2,
  kRequestSend5 = 3,
  kRequestSend6 = 4,
};

struct InitialWord {
  size_t offset;
  int32_t value;
};

// What the tray application writes at every start, before HW.txt.
constexpr std::array<InitialWord, 24> kTrayInitialWords{{
    {offset::kReserved04, 0},  {offset::kCalRows, 0},    {offset::kCommandRequest, 0},  {offset::kReserved14, 0},
    {offset::kReserved18, 10}, {offset::kReserved1C, 2}, {offset::kReserved20, -10031}, {offset::kReserved3C, 0},
    {offset::kReserved40, 0},  {offset::kReserved44, 0}, {offset::kReserved4C, 0},      {offset::kReserved50, 0},
    {offset::kReserved54, 0},  {offset::kReserved5C, 0}, {offset::kPreMode, -1},        {offset::kReserved88, 0xFF00},
    {offset::kReserved8C, 10}, {offset::kReserved90, 0}, {offset::kReserved94, 0},      {offset::kReserved9C, 0},
    {offset::kReservedA0, 0},  {offset::kReservedA4, 0}, {offset::kCalibF, 0},          {offset::kSideSpace, 5},
}};
constexpr size_t kTrayInitialByteOffset = offset::kReservedByte7C;  // byte, 0

// A view of one mapped block. It does not own the memory: the mapping lives
// as long as the process that mapped it.
class SharedBlock {
 public:
  explicit SharedBlock(std::span<std::byte> memory);

  int32_t ReadWord(size_t byteOffset) const;
  void WriteWord(size_t byteOffset, int32_t value);
  uint8_t ReadByte(size_t byteOffset) const;
  void WriteByte(size_t byteOffset, uint8_t value);

  int32_t PreModeValue() const { return ReadWord(offset::kPreMode); }
  void SetPreMode(PreMode mode) { WriteWord(offset::kPreMode, static_cast<int32_t>(mode)); }

  int32_t CalibF() const { return ReadWord(offset::kCalibF); }
  void SetCalibF(int32_t value) { WriteWord(offset::kCalibF, value); }
  int32_t RefNx() const { return ReadWord(offset::kRefNx); }
  int32_t RefNy() const { return ReadWord(offset::kRefNy); }
  int32_t SideSpace() const { return ReadWord(offset::kSideSpace); }
  void SetGrid(int32_t refNx, int32_t refNy, int32_t sideSpace);

  int32_t CommandRequest() const { return ReadWord(offset::kCommandRequest); }
  void SetCommandRequest(int32_t value) { WriteWord(offset::kCommandRequest, value); }

  uint8_t BoardPresentByte() const { return ReadByte(offset::kBoardPresentByte); }
  void SetBoardPresentByte(uint8_t value) { WriteByte(offset::kBoardPresentByte, value); }
  void SetBoardIdBytes(std::span<const uint8_t, kBoardIdByteCount> bytes);

  int32_t DriverLiveness() const { return ReadWord(offset::kDriverLiveness); }
  void SetDriverLiveness(int32_t value) { WriteWord(offset::kDriverLiveness, value); }

  // The tray application's start-up values (every start, new block or not).
  void WriteTrayInitialValues();

  std::span<std::byte> Memory() const { return memory_; }

 private:
  std::span<std::byte> memory_;
};

// A process-private block of the same layout, for a driver that runs without
// the shared one. Zeroed, aligned like a mapped view.
class PrivateBlock {
 public:
  PrivateBlock();
  std::span<std::byte> Memory() { return {storage_->bytes, kBlockSize}; }

 private:
  struct alignas(64) Storage {
    std::byte bytes[kBlockSize];
  };
  std::unique_ptr<Storage> storage_;
};

}  // namespace wb::shared
