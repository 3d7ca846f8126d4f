// ZelvoHID's input reports at the started driver's report entry, where its
// reader thread hands them over (UsbDriver::OnInputReport), with what the
// other threads and the tray do meanwhile: the 15 ms send tick as time
// passes, command requests, a calibration request, and a read that fails.
// The driver is started on the receiver model (dialog initialisation, the
// start-up worker and its exchanges with the board); from then on the
// input alone plays the board.
//
// A calibration request starts the real calibration thread. It runs on a
// thread of its own that takes turns with the fuzzer's: whenever it sleeps
// (its reply polls, the send queue's drain), the next step of the input
// happens meanwhile; when an input is used up it waits in that sleep for the
// next input. So a run goes on over the inputs that follow, and the driver
// keeps its state from input to input, as on a running PC.
//
// Starting the driver takes some 30 ms here (its tables alone are some
// 25 MB), building its tables some 120 ms, against tens of microseconds for
// an input. So a failed read, which ends the driver, takes effect only 1024
// inputs after the last driver ended, and a calibration request (a run ends
// in a table build, or in a reply wait that gives up and ends the driver)
// only 8192 inputs after the last one that saw a run. Only the first start
// finds a stored calibration; the driver that follows an ended one starts on
// a board without one.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/model_board_bus.h"
#include "fuzz/support/program_thread.h"
#include "fuzz/support/quiet_ports.h"
#include "fuzz/support/rarely.h"
#include "fuzz/support/small_grid_files.h"
#include "hiddriver/usb_driver.h"
#include "shared/shared_block.h"

namespace {

using wb::fuzz::InvariantBroken;
using wb::fuzz::ProcessEnded;
using wb::hiddriver::IntakeMode;
using wb::shared::PreMode;

constexpr uint64_t kInputsPerFailedRead = 1024;
constexpr uint64_t kInputsPerCalibrationRequest = 8192;
constexpr uint32_t kMaxWaitMs = 1000;

enum class Step : uint8_t {
  kReport,
  kWait,
  kCommandRequest,
  kCalibrationRequest,
  kFailedRead,
  kMaxValue = kFailedRead
};

// Threads as the driver starts them: the start-up worker runs at once on the
// caller's thread, the calibration thread is handed to the target, and the
// reader is the target itself.
class DriverThreads : public wb::platform::Threads, public wb::platform::ProcessExit {
 public:
  explicit DriverThreads(std::function<void(std::function<void()>)> startCalibration)
      : startCalibration_(std::move(startCalibration)) {}
  bool Start(std::string name, std::function<void()> body) override {
    if (name == "calibration") {
      startCalibration_(std::move(body));
    } else if (name != "reader") {
      body();
    }
    return true;
  }
  [[noreturn]] void Exit(int exitCode) override { throw ProcessEnded{exitCode}; }

 private:
  std::function<void(std::function<void()>)> startCalibration_;
};

struct Session {
  explicit Session(bool calibrated)
      : block(memory.Memory()),
        quiet(memory.Memory()),
        threads([this](std::function<void()> body) { StartRun(std::move(body)); }),
        bus(quiet.clock, calibrated ? wb::receiver::CalibratedBoardConfig() : wb::receiver::BoardConfig{}),
        os{quiet.clock,   threads,       threads,           quiet.diagnostics, quiet.signals,      quiet.signals,
           quiet.pointer, quiet.pointer, quiet.screen,      quiet.windows,     quiet.sharedMemory, quiet.sharedMemory,
           files,         bus,           quiet.serialPorts, quiet.uiLoop,      quiet.devices,      quiet.processes},
        driver(os) {
    quiet.clock.whileAsleep = [this] { WhileAsleep(); };
    driver.InitDialog();  // the start-up worker runs to its end within
    if (block.PreModeValue() != static_cast<int32_t>(PreMode::kRunning) || driver.Mode() != IntakeMode::kTracking)
      InvariantBroken();
    startingUp = false;
    bus.Disconnect();
  }

  // Runs the input's steps, on this thread or, while a calibration run goes
  // on, in its sleeps. False once the driver has ended.
  bool Feed(FuzzedDataProvider& input) {
    for (;;) {
      if (run) {
        runSeen = true;
        insideRun = true;
        const bool waiting = run->Run(input);
        insideRun = false;
        if (waiting) return true;
        const std::optional<int> exitCode = run->ExitCode();
        run.reset();
        if (exitCode) return Ended(*exitCode);
        // The run is over: tracking again.
        if (driver.Mode() != IntakeMode::kTracking || block.PreModeValue() != static_cast<int32_t>(PreMode::kRunning))
          InvariantBroken();
        continue;
      }
      if (input.remaining_bytes() == 0) return true;
      try {
        TakeStep(input);
      } catch (const ProcessEnded& end) {
        return Ended(end.exitCode);
      }
    }
  }

  void TakeStep(FuzzedDataProvider& input) {
    switch (input.ConsumeEnum<Step>()) {
      case Step::kReport: {
        wb::platform::HidReport report{};
        const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(report.size());
        std::copy(bytes.begin(), bytes.end(), report.begin());
        PassTime(1);  // a report per millisecond at most
        driver.OnInputReport(&report);
        break;
      }
      case Step::kWait: PassTime(input.ConsumeIntegralInRange<uint32_t>(1, kMaxWaitMs)); break;
      case Step::kCommandRequest: block.SetCommandRequest(input.ConsumeIntegralInRange<int32_t>(-2, 6)); break;
      case Step::kCalibrationRequest: {
        const int32_t refNx = input.ConsumeIntegralInRange<int32_t>(0, 9);
        const int32_t refNy = input.ConsumeIntegralInRange<int32_t>(0, 9);
        const int32_t sideSpace = input.ConsumeIntegral<uint8_t>();
        if (!calibrationAllowed) break;
        block.SetGrid(refNx, refNy, sideSpace);
        block.SetCalibF(1);
        break;
      }
      case Step::kFailedRead:
        if (failedReadAllowed) driver.OnInputReport(nullptr);
        break;
    }
    if (driver.Link().Queue().Pending() < 0 ||
        driver.Link().Queue().Pending() > static_cast<int32_t>(wb::link::CommandQueue::kCapacity))
      InvariantBroken();
  }

  void PassTime(uint32_t ms) {
    quiet.clock.now += ms;
    SendTicksDue();
  }

  // The dialog thread's 15 ms timer.
  void SendTicksDue() {
    while (static_cast<int32_t>(quiet.clock.now - nextTickAt) >= 0) {
      driver.OnUiEvent({wb::platform::UiEvent::Kind::kTimer, wb::hiddriver::UsbDriver::kSendTimerId});
      nextTickAt += wb::link::UsbLink::kSendTickMs;
    }
  }

  // What the other threads do while one sleeps: the send tick, and the
  // reader handing over what the board sent (during start-up the model's
  // replies, during a calibration run the input's next step).
  void WhileAsleep() {
    SendTicksDue();
    if (startingUp) {
      for (const wb::platform::HidReport& report : bus.TakeReports()) driver.OnInputReport(&report);
      return;
    }
    if (!insideRun) return;
    FuzzedDataProvider* input = &run->CurrentInput();
    while (input->remaining_bytes() == 0) input = &run->NextInput();
    TakeStep(*input);
  }

  // The calibration thread; one run at a time.
  void StartRun(std::function<void()> body) {
    if (run) InvariantBroken();
    run = std::make_unique<wb::fuzz::ProgramThread>(std::move(body));
  }

  // The driver ends only through its process exit, with code 0, stopped.
  bool Ended(int exitCode) {
    if (exitCode != 0 || block.PreModeValue() != static_cast<int32_t>(PreMode::kStopped)) InvariantBroken();
    return false;
  }

  wb::shared::PrivateBlock memory;
  wb::shared::SharedBlock block;
  wb::fuzz::QuietOs quiet;
  DriverThreads threads;
  wb::fuzz::ModelBoardBus bus;
  wb::fuzz::SmallGridFiles files;
  wb::platform::Os os;
  wb::hiddriver::UsbDriver driver;
  std::unique_ptr<wb::fuzz::ProgramThread> run;  // the calibration thread while a run goes on
  bool insideRun = false;                        // the run's thread has the turn
  uint32_t nextTickAt = 0;
  bool startingUp = true;
  bool failedReadAllowed = false;
  bool calibrationAllowed = false;
  bool runSeen = false;  // a calibration run went on since the target last looked
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed while a run waits: the process may end at any input.
  static Session* session = nullptr;
  static uint64_t inputs = 0;
  static wb::fuzz::Rarely ending(kInputsPerFailedRead);
  static wb::fuzz::Rarely calibration(kInputsPerCalibrationRequest);
  const uint64_t input = inputs++;
  if (session == nullptr) session = new Session(/*calibrated=*/input == 0);
  session->failedReadAllowed = ending.Allowed(input);
  session->calibrationAllowed = calibration.Allowed(input);
  FuzzedDataProvider provider(data, size);
  const bool running = session->Feed(provider);
  if (std::exchange(session->runSeen, false) || session->run) calibration.Happened(input);
  if (running) return 0;
  ending.Happened(input);
  delete session;
  session = nullptr;
  return 0;
}
