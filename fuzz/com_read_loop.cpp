// ZelvoCom's read loop on a line that carries the fuzz inputs. The driver is
// started on a board that answers its start-up (with a stored 4 x 3
// calibration); from the moment it runs, every read of its port, the loop's
// frames and their bodies and whatever the calibration run and the board
// commands read on the same thread, hands out input bytes in reads of the
// sizes the input picks, with time-outs and failed calls among them. Between
// reads the tray may write a command request or ask for a calibration.
//
// The driver runs on a thread of its own that waits in its next read when
// an input is used up, and goes on with the next input where it stopped: so
// inputs are stretches of one line. Reads that keep coming back empty make
// the driver declare the link lost, which must be its only way out, and must
// come before the line has been silent much longer than the loop's 52
// retries.
//
// Starting the driver takes some 30 ms here (its tables alone are some
// 25 MB), building its tables some 120 ms, against tens of microseconds for
// an input. So what leads to either comes rarely: the line stays silent long
// enough for the link to be lost only 1024 inputs after the last driver
// ended (otherwise it comes back with the next input before that), and a
// calibration request takes effect only 8192 inputs after the last one that
// saw a run (a run ends in a table build; it goes on over the inputs that
// follow). Only the first start finds a stored calibration; the driver that
// follows a lost link starts uncalibrated.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "comdriver/serial_driver.h"
#include "fuzz/support/input_serial_line.h"
#include "fuzz/support/program_thread.h"
#include "fuzz/support/quiet_ports.h"
#include "fuzz/support/rarely.h"
#include "fuzz/support/serial_board_line.h"
#include "fuzz/support/small_grid_files.h"
#include "shared/shared_block.h"

namespace {

using wb::fuzz::InvariantBroken;
using wb::shared::PreMode;

// Selectors the tray takes instead of a read size: a command request
// (-1..5, 5 being no known code) or a calibration request.
constexpr uint8_t kFirstCommandRequest = 0xF8;
constexpr int32_t kCommandRequestBase = -1;
constexpr uint8_t kCalibrationRequest = 0xFF;
constexpr uint64_t kInputsPerLinkLoss = 1024;
constexpr uint64_t kInputsPerCalibrationRequest = 8192;
// A read of up to 20 bytes (a frame's body, the light test's stream) fails
// after 52 single-byte retries, of which at most 19 brought a byte: 33 reads
// with nothing within 53.
constexpr int kQuietReadsShortOfLinkLoss = 32;

// The loop's 53 reads of a frame (one and 52 retries), and the single reads
// of the commands a calibration step sends before it reads a frame again.
constexpr uint64_t kMaxQuietReadsInARow = 120;

// The board answers the start-up; from the moment the driver runs (preMode
// 9) the line carries the inputs.
class StartedLine {
 public:
  StartedLine(wb::fuzz::QuietClock& clock, wb::shared::SharedBlock& block, wb::fuzz::ProgramThread*& program,
              bool calibrated)
      : block_(block),
        board_(clock),
        input_(clock,
               {[this](uint8_t selector) { return TrayStep(selector); },
                [&program] { return &program->CurrentInput(); }, [&program] { return &program->NextInput(); }},
               kMaxQuietReadsInARow) {
    board_.answering = true;
    board_.calibrated = calibrated;
  }

  // Whether the next input may lose the link, or ask for a calibration.
  void Allow(bool linkLoss, bool calibration) {
    input_.quietReadsPer64 = linkLoss ? 64 : kQuietReadsShortOfLinkLoss;
    calibrationAllowed_ = calibration;
  }

  bool runSeen = false;  // a calibration run went on since the target last looked

  void Write(const uint8_t* bytes, size_t count) {
    if (!running_) board_.Write(bytes, count);
  }

  int Read(uint8_t* buffer, size_t capacity) {
    running_ = running_ || block_.PreModeValue() == static_cast<int32_t>(PreMode::kRunning);
    runSeen = runSeen || block_.PreModeValue() == static_cast<int32_t>(PreMode::kCalibrating);
    if (!running_) return static_cast<int>(board_.Read(buffer, capacity));
    return input_.Read(buffer, capacity);
  }

 private:
  bool TrayStep(uint8_t selector) {
    if (selector == kCalibrationRequest) {
      if (calibrationAllowed_) block_.SetCalibF(1);
      return true;
    }
    if (selector >= kFirstCommandRequest) {
      block_.SetCommandRequest(kCommandRequestBase + (selector - kFirstCommandRequest));
      return true;
    }
    return false;
  }

  wb::shared::SharedBlock& block_;
  wb::fuzz::BoardLine board_;
  wb::fuzz::InputSerialLine input_;
  bool running_ = false;
  bool calibrationAllowed_ = false;
};

struct Session {
  explicit Session(bool calibrated)
      : block(memory.Memory()),
        quiet(memory.Memory()),
        line(quiet.clock, block, programPointer, calibrated),
        ports(line),
        os(wb::fuzz::WithBoardAndFiles(quiet.os, ports, files)),
        driver(os, nullptr),
        program([this] { driver.Main(); }) {
    programPointer = &program;
  }

  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block;
  wb::fuzz::QuietOs quiet;
  wb::fuzz::ProgramThread* programPointer = nullptr;
  StartedLine line;
  wb::fuzz::PortsWithBoardOnCom1<StartedLine> ports;
  wb::fuzz::SmallGridFiles files;
  wb::platform::Os os;
  wb::comdriver::SerialDriver driver;
  wb::fuzz::ProgramThread program;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed while it waits: the process may end at any input.
  static Session* session = nullptr;
  static uint64_t inputs = 0;
  static wb::fuzz::Rarely linkLoss(kInputsPerLinkLoss);
  static wb::fuzz::Rarely calibration(kInputsPerCalibrationRequest);
  const uint64_t input = inputs++;
  if (session == nullptr) session = new Session(/*calibrated=*/input == 0);
  session->line.Allow(linkLoss.Allowed(input), calibration.Allowed(input));
  FuzzedDataProvider provider(data, size);
  const bool running = session->program.Run(provider);
  if (std::exchange(session->line.runSeen, false)) calibration.Happened(input);
  if (running) return 0;
  // The driver ended: only by declaring the link lost.
  if (session->program.ExitCode() != 0 || session->block.PreModeValue() != static_cast<int32_t>(PreMode::kStopped))
    InvariantBroken();
  linkLoss.Happened(input);
  delete session;
  session = nullptr;
  return 0;
}
