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
#include <memory>
#include <vector>

#include "comdriver/serial_driver.h"
#include "fuzz/support/quiet_ports.h"
#include "fuzz/support/serial_board_line.h"
#include "fuzz/support/small_grid_files.h"

namespace {

using wb::fuzz::ProcessEnded;

using LinePorts = wb::fuzz::PortsWithBoardOnCom1<wb::fuzz::BoardLine>;

struct RunningDriver {
  // Only the first start finds a stored calibration (building the tables
  // takes seconds under the sanitizers); later starts run uncalibrated.
  explicit RunningDriver(bool calibrated)
      : quiet(memory.Memory()),
        line(quiet.clock),
        ports(line),
        os(wb::fuzz::WithBoardAndFiles(quiet.os, ports, files)),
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

  wb::shared::PrivateBlock memory;
  wb::fuzz::QuietOs quiet;
  wb::fuzz::BoardLine line;
  LinePorts ports;
  wb::fuzz::SmallGridFiles files;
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
