#pragma once
// A receiver on COM1 that answers ZelvoCom's start-up (probe, type 0x02,
// identification, a stored 4 x 3 calibration when asked to have one), for
// targets that start the real driver.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "comdriver/serial_driver.h"
#include "engine/reference_grid.h"
#include "fuzz/support/quiet_ports.h"
#include "link/board_command_letters.h"
#include "link/board_formats.h"

namespace wb::fuzz {

// What the board has sent and not yet been read. During start-up the board
// answers the commands it gets; afterwards, once the queued bytes are read,
// a running board streams idle frames at the line's speed (about four bytes
// per millisecond), and a held one sends nothing.
struct BoardLine {
  static constexpr uint32_t kBytesPerMs = 4;
  static constexpr uint32_t kMaxOwed = 1000;

  explicit BoardLine(const QuietClock& clock) : clock_(clock) {}

  std::deque<uint8_t> incoming;
  bool answering = false;
  bool calibrated = true;  // answers 'd' with a stored calibration

  void Write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == link::command::kRun) StartStreaming();
      if (bytes[i] == link::command::kHold) streaming_ = false;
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
      std::fill_n(buffer + count, idle, comdriver::kIdleFrame);
      owed_ -= static_cast<uint32_t>(idle);
      count += idle;
    }
    return count;
  }

  // A 4 x 3 calibration whose camera values grow with the screen position.
  static link::CalibrationBlockBytes StoredCalibration() {
    engine::ReferenceGrid grid;
    grid.RefNx = 4, grid.RefNy = 3, grid.sideSpace = 5;
    for (int32_t k = 0; k < 12; ++k) grid.Ul[k] = 120 + 220 * (k % 4), grid.Vl[k] = 90 + 300 * (k / 4);
    link::CalibrationBlockBytes block{};
    engine::BuildCalibrationBlock(grid, block);
    block.back() = link::BlockChecksum(block);
    return block;
  }

 private:
  void StartStreaming() {
    if (!streaming_) streamedAt_ = clock_.now, owed_ = 0;
    streaming_ = true;
  }

  void Answer(uint8_t command) {
    switch (command) {
      case link::command::kRun: incoming.insert(incoming.end(), 20, comdriver::kIdleFrame); break;
      case link::command::kTypeQuery:
        incoming.insert(incoming.end(), {0x02, 0x10, 0xFD, 0xEF});  // type 2, complement form
        break;
      case link::command::kIdentify: {
        link::IdentificationBytes identification{};
        identification[0] = 1;
        link::SealIdentification(identification);
        incoming.insert(incoming.end(), identification.begin(), identification.end());
        break;
      }
      case link::command::kDownload: {
        if (!calibrated) break;
        const link::CalibrationBlockBytes block = StoredCalibration();
        incoming.insert(incoming.end(), block.begin(), block.end());
        break;
      }
      default: break;
    }
  }

  const QuietClock& clock_;
  bool streaming_ = false;
  uint32_t streamedAt_ = 0;
  uint32_t owed_ = 0;
};

// A port whose reads and writes go to `Line` (Read and Write as a port's).
template <typename Line>
class LinePort : public platform::SerialPort {
 public:
  explicit LinePort(Line& line) : line_(line) {}
  bool ReadState() override { return true; }
  bool ApplyLineSettings(const platform::SerialLineSettings&) override { return true; }
  bool SetTimeouts(const platform::SerialTimeouts&) override { return true; }
  bool SetupQueues(uint32_t, uint32_t) override { return true; }
  bool SetEventMask(uint32_t) override { return true; }
  int Write(const uint8_t* bytes, size_t count) override {
    line_.Write(bytes, count);
    return static_cast<int>(count);
  }
  int Read(uint8_t* buffer, size_t capacity) override { return static_cast<int>(line_.Read(buffer, capacity)); }

 private:
  Line& line_;
};

// The receiver sits on COM1; no other port opens.
template <typename Line>
class PortsWithBoardOnCom1 : public platform::SerialPorts {
 public:
  explicit PortsWithBoardOnCom1(Line& line) : line_(line) {}
  std::unique_ptr<platform::SerialPort> Open(const std::string& name) override {
    if (name != "//./com1") return nullptr;
    return std::make_unique<LinePort<Line>>(line_);
  }

 private:
  Line& line_;
};

// The quiet ports with a board on the serial ports and data files of its own.
inline platform::Os WithBoardAndFiles(const platform::Os& base, platform::SerialPorts& serialPorts,
                                      platform::Files& files) {
  return {base.clock,   base.threads, base.processExit, base.diagnostics, base.sound,        base.notices,
          base.pointer, base.power,   base.screen,      base.windows,     base.sharedMemory, base.instanceLock,
          files,        base.hidBus,  serialPorts,      base.uiLoop,      base.usbDevices,   base.processes};
}

}  // namespace wb::fuzz
