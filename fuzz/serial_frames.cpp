// ZelvoCom's frames as its read loop hands them on: idle frames, data frames
// through the intake filter and the engine step, the tray's CommandRequest
// and calibration request, and the board's bytes that a calibration run
// reads between frames. The driver is started once on a fake port that
// answers its start-up; it keeps running from input to input, as the real
// read loop does, and is started again only after it ended itself.
//
// A calibration run ends in a table build (some 25 ms, far more under the
// sanitizers), so a calibration request takes effect only on every 1024th
// input; a run then goes on over the inputs that follow, as the board's
// frames arrive.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "comdriver/serial_driver.h"
#include "engine/reference_grid.h"
#include "fuzz/support/memory_files.h"
#include "fuzz/support/quiet_ports.h"
#include "link/board_command_letters.h"
#include "link/board_formats.h"

namespace {

using wb::fuzz::ProcessEnded;

// What the board has sent and not yet been read. During start-up the board
// answers the commands it gets; afterwards, once the queued bytes are read,
// a running board streams idle frames at the line's speed (about four bytes
// per millisecond), and a held one sends nothing.
struct BoardLine {
  static constexpr uint32_t kBytesPerMs = 4;
  static constexpr uint32_t kMaxOwed = 1000;

  explicit BoardLine(const wb::fuzz::QuietClock& clock) : clock_(clock) {}

  std::deque<uint8_t> incoming;
  bool answering = false;
  bool calibrated = true;  // answers 'd' with a stored calibration

  void Write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == wb::link::command::kRun) StartStreaming();
      if (bytes[i] == wb::link::command::kHold) streaming_ = false;
    }
    if (answering && count == 1) Answer(bytes[0]);
  }

  size_t Read(uint8_t* buffer, size_t capacity) {
    size_t count = std::min(capacity, incoming.size());
    std::copy_n(incoming.begin(), count, buffer);
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
    if (streaming_ && !answering) {
      owed_ = std::min<uint32_t>(owed_ + (clock_.now - streamedAt_) * kBytesPerMs, kMaxOwed);
      streamedAt_ = clock_.now;
      const size_t idle = std::min<size_t>(capacity - count, owed_);
      std::fill_n(buffer + count, idle, wb::comdriver::kIdleFrame);
      owed_ -= static_cast<uint32_t>(idle);
      count += idle;
    }
    return count;
  }

 private:
  void StartStreaming() {
    if (!streaming_) streamedAt_ = clock_.now, owed_ = 0;
    streaming_ = true;
  }

  void Answer(uint8_t command) {
    switch (command) {
      case wb::link::command::kRun: incoming.insert(incoming.end(), 20, wb::comdriver::kIdleFrame); break;
      case wb::link::command::kTypeQuery:
        incoming.insert(incoming.end(), {0x02, 0x10, 0xFD, 0xEF});  // type 2, complement form
        break;
      case wb::link::command::kIdentify: {
        wb::link::IdentificationBytes identification{};
        identification[0] = 1;
        wb::link::SealIdentification(identification);
        incoming.insert(incoming.end(), identification.begin(), identification.end());
        break;
      }
      case wb::link::command::kDownload: {
        if (!calibrated) break;
        const wb::link::CalibrationBlockBytes block = StoredCalibration();
        incoming.insert(incoming.end(), block.begin(), block.end());
        break;
      }
      default: break;
    }
  }

 public:
  // A 4 x 3 calibration whose camera values grow with the screen position.
  static wb::link::CalibrationBlockBytes StoredCalibration() {
    wb::engine::ReferenceGrid grid;
    grid.RefNx = 4, grid.RefNy = 3, grid.sideSpace = 5;
    for (int32_t k = 0; k < 12; ++k) grid.Ul[k] = 120 + 220 * (k % 4), grid.Vl[k] = 90 + 300 * (k / 4);
    wb::link::CalibrationBlockBytes block{};
    wb::engine::BuildCalibrationBlock(grid, block);
    block.back() = wb::link::BlockChecksum(block);
    return block;
  }

 private:
  const wb::fuzz::QuietClock& clock_;
  bool streaming_ = false;
  uint32_t streamedAt_ = 0;
  uint32_t owed_ = 0;
};

class LinePort : public wb::platform::SerialPort {
 public:
  explicit LinePort(BoardLine& line) : line_(line) {}
  bool ReadState() override { return true; }
  bool ApplyLineSettings(const wb::platform::SerialLineSettings&) override { return true; }
  bool SetTimeouts(const wb::platform::SerialTimeouts&) override { return true; }
  bool SetupQueues(uint32_t, uint32_t) override { return true; }
  bool SetEventMask(uint32_t) override { return true; }
  int Write(const uint8_t* bytes, size_t count) override {
    line_.Write(bytes, count);
    return static_cast<int>(count);
  }
  int Read(uint8_t* buffer, size_t capacity) override { return static_cast<int>(line_.Read(buffer, capacity)); }

 private:
  BoardLine& line_;
};

// The receiver sits on COM1.
class LinePorts : public wb::platform::SerialPorts {
 public:
  explicit LinePorts(BoardLine& line) : line_(line) {}
  std::unique_ptr<wb::platform::SerialPort> Open(const std::string& name) override {
    if (name != "//./com1") return nullptr;
    return std::make_unique<LinePort>(line_);
  }

 private:
  BoardLine& line_;
};

// TAB_Def.dat beside the program asks for a small inverse grid (12 x 12
// nodes, 100 camera units apart): a calibration run then builds its tables in
// a fraction of the time the board type's 250 x 250 grid takes.
class SmallGridFiles : public wb::fuzz::NoFiles {
 public:
  std::unique_ptr<wb::platform::ByteSource> OpenForReading(const std::string& path) override {
    if (!path.ends_with("TAB_Def.dat")) return nullptr;
    return std::make_unique<wb::fuzz::MemorySource>(kGrid, sizeof kGrid - 1, sizeof kGrid);
  }

 private:
  static constexpr uint8_t kGrid[] = "12 12 100 100\n";
};

struct RunningDriver {
  // Only the first start finds a stored calibration (building the tables
  // takes seconds under the sanitizers); later starts run uncalibrated.
  explicit RunningDriver(bool calibrated)
      : quiet(memory.Memory()),
        line(quiet.clock),
        ports(line),
        os(WithBoardAndFiles(quiet.os, ports, files)),
        driver(os, nullptr) {
    line.answering = true;
    line.calibrated = calibrated;
    try {
      driver.Main();  // returns only when no receiver is found
    } catch (const ProcessEnded&) {
      // The read loop found the line empty once the start-up was done.
    }
    line.answering = false;
    line.incoming.clear();
  }

  static wb::platform::Os WithBoardAndFiles(const wb::platform::Os& base, wb::platform::SerialPorts& serialPorts,
                                            wb::platform::Files& files) {
    return {base.clock,   base.threads, base.processExit, base.diagnostics, base.sound,        base.notices,
            base.pointer, base.power,   base.screen,      base.windows,     base.sharedMemory, base.instanceLock,
            files,        base.hidBus,  serialPorts,      base.uiLoop,      base.usbDevices,   base.processes};
  }

  wb::shared::PrivateBlock memory;
  wb::fuzz::QuietOs quiet;
  BoardLine line;
  LinePorts ports;
  SmallGridFiles files;
  wb::platform::Os os;
  wb::comdriver::SerialDriver driver;
};

constexpr uint64_t kInputsPerCalibrationRequest = 1024;

enum class Step : uint8_t { kIdle, kData, kBoardBytes, kCommandRequest, kCalibrate, kMaxValue = kCalibrate };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<RunningDriver> running;
  static bool started = false;
  static uint64_t inputs = 0;
  const bool calibrationAllowed = inputs++ % kInputsPerCalibrationRequest == 0;
  if (!running) running = std::make_unique<RunningDriver>(/*calibrated=*/!started), started = true;
  RunningDriver& r = *running;
  r.line.incoming.clear();
  FuzzedDataProvider input(data, size);
  try {
    while (input.remaining_bytes() > 0) {
      switch (input.ConsumeEnum<Step>()) {
        case Step::kIdle: r.driver.IdleFrame(); break;
        case Step::kData: {
          std::array<uint8_t, wb::comdriver::kDataFrameBody> body{};
          const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(body.size());
          std::copy(bytes.begin(), bytes.end(), body.begin());
          r.driver.DataFrame(body);
          break;
        }
        case Step::kBoardBytes: {
          const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 300));
          r.line.incoming.insert(r.line.incoming.end(), bytes.begin(), bytes.end());
          break;
        }
        case Step::kCommandRequest:
          r.driver.Block().SetCommandRequest(input.ConsumeIntegralInRange<int32_t>(-2, 6));
          break;
        case Step::kCalibrate: {
          const int32_t refNx = input.ConsumeIntegral<int32_t>();
          const int32_t refNy = input.ConsumeIntegral<int32_t>();
          const int32_t sideSpace = input.ConsumeIntegral<int32_t>();
          if (!calibrationAllowed) break;
          r.driver.Block().SetGrid(refNx, refNy, sideSpace);
          r.driver.Block().SetCalibF(1);
          break;
        }
      }
    }
  } catch (const ProcessEnded&) {
    // The driver declared the link lost; the next input gets a new one.
    running.reset();
  }
  return 0;
}
