// ZelvoHID and ZelvoCom on real threads and the real clock, each against a
// receiver model that its own thread runs: the intake or read loop, the
// workers, the calibration run and the 15 ms send tick all run at once, so
// ThreadSanitizer (preset tsan) sees every access the threads share. The
// tray's part is played through the shared block and a calibration window;
// the board is unplugged during tracking and in the middle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comdriver/serial_driver.h"
#include "hiddriver/usb_driver.h"
#include "link/board_formats.h"
#include "platform/realtime/hidden_from_race_detector.h"
#include "platform/realtime/realtime_machine.h"
#include "platform/realtime/realtime_os.h"
#include "shared/shared_block.h"
#include "sim/receiver/camera_model.h"
#include "sim/receiver/pen_script.h"
#include "sim/receiver/realtime_receivers.h"
#include "tests/realtime/view_readers.h"
#include "tests/support/hw_text.h"

namespace wb::realtime_testing {
namespace {

using namespace std::chrono_literals;
using platform::realtime::RealtimeMachine;
using platform::realtime::RealtimeOs;
using receiver::PenScript;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Generous: the machine may be loaded, four drivers build their tables at
// once, and ThreadSanitizer slows every access (start-up took up to 24 s,
// 11 s natively). A wait ends as soon as its condition holds.
constexpr auto kPatience = 90s;
constexpr auto kRunPatience = 120s;
constexpr int kSerialPort = 3;
constexpr int kRefNx = 4;
constexpr int kRefNy = 3;
constexpr int kSideSpace = 5;
constexpr size_t kTargets = kRefNx * kRefNy;

enum class Driver { kUsb, kSerial };
enum class UnplugMoment { kDuringTracking, kDuringCalibration };

struct Scenario {
  const char* name;
  Driver driver;
  UnplugMoment unplug;
};

// One PC: the block the tray holds, the calibration screen, a receiver on
// the HID bus or behind COM3, and the driver's process.
class Rig {
 public:
  explicit Rig(Driver driver) : driver_(driver) {
    machine_.SetHidDevices(&bus_);
    machine_.SetSerialDevices(&ports_);
    // Unplugging any HID device is broadcast to the windows that asked.
    bus_.SetUnplugListener([this](auto) {
      machine_.BroadcastDeviceChange(platform::kDeviceRemoveComplete, platform::kDeviceTypeInterface);
    });
    machine_.AddFile("C:\\suite\\HW.txt", hiddriver::testing::HwText({}));
    block_.emplace(machine_.CreateBlock(shared::kBlockName, shared::kBlockSize));
    block_->WriteTrayInitialValues();
    block_->SetGrid(kRefNx, kRefNy, kSideSpace);
    OpenCalibrationWindow();
  }

  void PlugAndStart() {
    const bool usb = driver_ == Driver::kUsb;
    receiver_ =
        std::make_shared<wb::sim::RealtimeReceiver>(receiver::CalibratedBoardConfig(kRefNx, kRefNy, kSideSpace), usb);
    if (usb) {
      busDevice_ = bus_.Plug(receiver_);
    } else {
      ports_.Attach(kSerialPort, receiver_);
    }
    started_ = Clock::now();
    if (usb) {
      process_ = std::make_unique<RealtimeOs>(machine_, "ZelvoHID", "C:\\suite\\ZelvoHID.exe");
      process_->Start([](platform::Os& os) { hiddriver::RunUsbDriver(os); });
    } else {
      process_ = std::make_unique<RealtimeOs>(machine_, "ZelvoCom", "C:\\suite\\ZelvoCom.exe");
      process_->Start([](platform::Os& os) { comdriver::SerialDriver(os, nullptr).Main(); });
    }
  }

  void Unplug() {
    if (driver_ == Driver::kUsb) {
      bus_.Unplug(busDevice_);
    } else {
      ports_.Detach(kSerialPort);
    }
  }

  // Asks for a calibration as the tray does: grid and margin, then CalibF.
  void RequestCalibration() {
    block_->SetGrid(kRefNx, kRefNy, kSideSpace);
    block_->SetCalibF(1);
  }

  // Meanwhile the person at the board touches each target shown.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = kPatience) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      TouchNewTarget();
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // A pen drawn from `from` to `to` over `drawMs`: true once the pointer
  // has had `moves` more events.
  bool PointerFollowsPen(receiver::ScreenPoint from, receiver::ScreenPoint to, uint64_t moves,
                         receiver::BoardTime drawMs) {
    const uint64_t before = process_->MouseEvents();
    receiver_->SetScript(PenScript().Wait(50).Press(from.x, from.y).MoveTo(to.x, to.y, drawMs).Lift().Build());
    return WaitFor([&] { return process_->MouseEvents() >= before + moves; });
  }

  int32_t PreMode() const { return block_->PreModeValue(); }
  bool BoardReceived(uint8_t command) {
    bool received = false;
    receiver_->WithBoard([&](const receiver::ReceiverBoard& board) {
      const auto& commands = board.Commands();
      received = std::any_of(commands.begin(), commands.end(), [&](const auto& c) { return c.command == command; });
    });
    return received;
  }
  shared::SharedBlock& Block() { return *block_; }
  RealtimeOs& Process() { return *process_; }
  wb::sim::RealtimeReceiver& Receiver() { return *receiver_; }
  bool PortOpen() { return ports_.IsOpen(kSerialPort); }
  double SecondsSinceStart() const { return Seconds(Clock::now() - started_).count(); }

  std::vector<std::pair<int64_t, int64_t>> Reports() const {
    platform::realtime::HiddenFromRaceDetector hidden;
    std::lock_guard lock(reportsMutex_);
    return reports_;
  }
  size_t TargetReports() const {
    const auto reports = Reports();
    return static_cast<size_t>(
        std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.second != 0; }));
  }
  bool Reported(int64_t code) const {
    const auto reports = Reports();
    return std::any_of(reports.begin(), reports.end(), [code](const auto& r) {
      return r == std::pair{code, int64_t{0}};
    });
  }

  bool Logged(const std::string& line) const {
    const auto lines = process_->DebugLines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& entry) { return entry.text == line; });
  }
  std::string LastLines(size_t count) const {
    const auto lines = process_->DebugLines();
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
      text += std::to_string(lines[i].atMs) + " ms: " + lines[i].text + "\n";
    }
    return text;
  }

 private:
  // The screen records 3034 on the driver's sending thread. The record is
  // hidden from the race detector: it must not order that thread with the
  // person who reads it and then writes to the board.
  void OpenCalibrationWindow() {
    machine_.CreateWindow(shared::names::kCalibrationWindowTitle,
                          [this](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                            if (message != shared::kCalibrationReportMessage) return 0;
                            const std::pair report{static_cast<int64_t>(wParam), static_cast<int64_t>(lParam)};
                            platform::realtime::HiddenFromRaceDetector hidden;
                            std::lock_guard lock(reportsMutex_);
                            reports_.push_back(report);
                            return 0;
                          });
  }

  // A target appeared (codes come with lParam 0): the pen touches it.
  void TouchNewTarget() {
    const auto reports = Reports();
    if (reports.size() == reportsSeen_) return;
    reportsSeen_ = reports.size();
    const auto& [x, y] = reports.back();
    if (y == 0) return;
    receiver_->SetScript(receiver::TouchOnTarget(static_cast<double>(x), static_cast<double>(y)));
  }

  Driver driver_;
  RealtimeMachine machine_;
  wb::sim::RealtimeHidBus bus_;
  wb::sim::RealtimeSerialPorts ports_;
  std::optional<shared::SharedBlock> block_;
  std::shared_ptr<wb::sim::RealtimeReceiver> receiver_;
  wb::sim::RealtimeHidBus::DeviceId busDevice_ = 0;
  mutable std::mutex reportsMutex_;
  std::vector<std::pair<int64_t, int64_t>> reports_;
  size_t reportsSeen_ = 0;
  Clock::time_point started_;
  // Declared last: its threads end before anything they use goes.
  std::unique_ptr<RealtimeOs> process_;
};

// What one scenario measured, for the figures the run prints.
struct Figures {
  double ready = 0;
  double calibrating = 0;
  double tracking = 0;
  double ended = 0;
  uint64_t chunks = 0;
  uint64_t mouseEvents = 0;
  uint64_t timerEvents = 0;
  uint64_t published = 0;  // view channel entries
  uint64_t fastLost = 0;
  uint64_t stalledLost = 0;
};

void RunScenario(const Scenario& scenario, Figures& figures) {
  SCOPED_TRACE(scenario.name);
  Rig rig(scenario.driver);
  ViewReaders viewReaders(rig.Block());
  rig.PlugAndStart();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.PreMode() == 9; })) << rig.LastLines(20);
  figures.ready = rig.SecondsSinceStart();

  auto tracked = Clock::now();
  ASSERT_TRUE(rig.PointerFollowsPen({300, 200}, {700, 500}, 20, 1'000))
      << rig.Receiver().ChunksSent() << " pieces, " << rig.Process().MouseEvents() << " pointer events\n"
      << rig.LastLines(20);
  figures.tracking += Seconds(Clock::now() - tracked).count();

  if (scenario.unplug == UnplugMoment::kDuringTracking) {
    // A whole run first: every target, the board keeps the new block.
    const auto calibrating = Clock::now();
    rig.RequestCalibration();
    ASSERT_TRUE(rig.WaitFor([&] { return rig.Reported(shared::kCalFinished) && rig.PreMode() == 9; }, kRunPatience))
        << rig.TargetReports() << " targets reported\n"
        << rig.LastLines(20);
    figures.calibrating = Seconds(Clock::now() - calibrating).count();
    const auto reports = rig.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::pair(int64_t{shared::kCalRunStarted}, int64_t{0}));
    EXPECT_EQ(rig.TargetReports(), kTargets);
    EXPECT_EQ(rig.Block().CalibF(), 0);
    rig.Receiver().WithBoard([](const receiver::ReceiverBoard& board) {
      EXPECT_TRUE(link::BlockChecksumHolds(board.StoredCalibration()));
      EXPECT_NE(board.StoredCalibration(), receiver::BlankCalibrationBlock());
    });

    // The tray's command request reaches the board while it streams.
    rig.Block().SetCommandRequest(shared::kRequestSend7);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.Block().CommandRequest() == 0 && rig.BoardReceived('7'); }))
        << rig.LastLines(20);

    // Tracking through the new grid, then the plug is pulled under the pen.
    tracked = Clock::now();
    ASSERT_TRUE(rig.PointerFollowsPen({200, 600}, {800, 150}, 20, 30'000)) << rig.LastLines(20);
    figures.tracking += Seconds(Clock::now() - tracked).count();
  } else {
    const auto calibrating = Clock::now();
    rig.RequestCalibration();
    ASSERT_TRUE(rig.WaitFor([&] { return rig.TargetReports() >= 3; }, kRunPatience)) << rig.LastLines(20);
    EXPECT_EQ(rig.PreMode(), 5);
    figures.calibrating = Seconds(Clock::now() - calibrating).count();
  }

  const auto unplugged = Clock::now();
  rig.Unplug();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Process().Process().HasEnded(); })) << rig.LastLines(20);
  ASSERT_TRUE(rig.Process().Process().JoinFor(kPatience)) << "a thread did not unwind";
  figures.ended = Seconds(Clock::now() - unplugged).count();
  figures.chunks = rig.Receiver().ChunksSent();
  figures.mouseEvents = rig.Process().MouseEvents();
  figures.timerEvents = rig.Process().UiLoop().TimerEvents();

  // Whatever the readers did, the driver went its way; each of them got every
  // entry or counted it lost, and the stalled one did lose some.
  viewReaders.Stop();
  for (const ViewReaders::Counts& counts : {viewReaders.Fast(), viewReaders.Stalled()}) {
    EXPECT_EQ(counts.read + counts.lost, viewReaders.Published());
    EXPECT_EQ(counts.outOfOrder, 0u);
    EXPECT_GT(counts.identities, 0u);
  }
  EXPECT_GT(viewReaders.Fast().pointerCalls, 0u);
  EXPECT_LE(viewReaders.Stalled().read, shared::view::layout::kInputCapacity + shared::view::layout::kOutputCapacity);
  figures.published = viewReaders.Published();
  figures.fastLost = viewReaders.Fast().lost;
  figures.stalledLost = viewReaders.Stalled().lost;

  EXPECT_EQ(rig.Process().Process().ExitCode(), 0);
  EXPECT_EQ(rig.PreMode(), -1);
  EXPECT_TRUE(rig.Process().MessageBoxes().empty()) << rig.Process().MessageBoxes().front();
  if (scenario.driver == Driver::kUsb) {
    // The failed read runs the stop routine, which ends the program after
    // its 300 ms beep; the removal notice would end it only after the
    // board's reset, some 3 s later.
    EXPECT_TRUE(rig.Logged("ZelvoHID Exit")) << rig.LastLines(20);
    EXPECT_EQ(rig.Block().DriverLiveness(), -1);
    EXPECT_EQ(rig.Block().BoardPresentByte(), 0);
  } else {
    EXPECT_TRUE(rig.Logged("COM port breaking")) << rig.LastLines(20);
    EXPECT_FALSE(rig.PortOpen());
  }
}

// Four PCs at once, so the wall time is that of the longest scenario.
TEST(RealtimeDrivers, CalibrateTrackAndEndCleanlyWhenTheBoardIsUnplugged) {
  const std::vector<Scenario> scenarios{
      {"ZelvoHID unplugged while tracking", Driver::kUsb, UnplugMoment::kDuringTracking},
      {"ZelvoHID unplugged during a calibration run", Driver::kUsb, UnplugMoment::kDuringCalibration},
      {"ZelvoCom unplugged while tracking", Driver::kSerial, UnplugMoment::kDuringTracking},
      {"ZelvoCom unplugged during a calibration run", Driver::kSerial, UnplugMoment::kDuringCalibration},
  };
  std::vector<Figures> figures(scenarios.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < scenarios.size(); ++i) {
    runs.emplace_back([&, i] { RunScenario(scenarios[i], figures[i]); });
  }
  for (std::thread& run : runs) run.join();

  uint64_t stalledLost = 0;
  for (size_t i = 0; i < scenarios.size(); ++i) {
    const Figures& f = figures[i];
    std::printf(
        "%-45s ready %5.1f s, calibrating %5.1f s, tracking %5.1f s, ended %5.1f s after the unplug; "
        "%llu pieces sent by the board, %llu pointer events, %llu send ticks; view channel: %llu entries, "
        "%llu lost by the fast reader, %llu by the stalled one\n",
        scenarios[i].name, f.ready, f.calibrating, f.tracking, f.ended, static_cast<unsigned long long>(f.chunks),
        static_cast<unsigned long long>(f.mouseEvents), static_cast<unsigned long long>(f.timerEvents),
        static_cast<unsigned long long>(f.published), static_cast<unsigned long long>(f.fastLost),
        static_cast<unsigned long long>(f.stalledLost));
    stalledLost += f.stalledLost;
  }
  // The rings went round while the stalled reader looked away.
  EXPECT_GT(stalledLost, 0u);
}

}  // namespace
}  // namespace wb::realtime_testing
