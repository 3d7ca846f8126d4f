// Hours of use of the whole suite on one simulated PC: Velmora, the real
// supervisor and ZelvoHID, a USB receiver, and a person who writes strokes
// and calibrates now and then, while at random times the receiver hangs, is
// unplugged and plugged in again, the PC sleeps and wakes, and the screen
// size changes. Every random choice comes from the kernel's seed
// (WB_SIM_SEED), printed at the start, so a run can be repeated.
//
// WB_SOAK_HOURS sets the virtual time (fractions allowed): one hour by
// default, a quarter of that in a sanitizer build, which runs several times
// slower. `WB_SOAK_HOURS=24 build/native/tests/tray/tray_tests
// --gtest_filter=Soak.*` is the long run.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "platform/sim/sim_ui_loop.h"
#include "supervisor/supervisor.h"
#include "tests/tray/tray_sim.h"

namespace wb::tray::testing {
namespace {

using wb::sim::SimHidBus;
using wb::sim::UsbReceiver;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

constexpr const char* kUsbDriverPath = "C:\\suite\\ZelvoHID.exe";
constexpr const char* kReceiverId = "USB\\VID_2246&PID_0001\\7&2C1F0A&0&1";

// The camera sees the projected desktop; whatever its resolution, the
// picture covers the same board, which the camera model measures in
// 1024 x 768 units. The pen is placed in those units.
constexpr double kBoardWidth = 1024;
constexpr double kBoardHeight = 768;

// A stroke lands within this many board units of the pen (pixels on a
// 1024 x 768 screen; a 9-point calibration leaves up to about 5 where the
// lens bends most).
constexpr double kStrokeTolerance = 6.0;
constexpr double kMoveThresholdPx = 3;  // moveThr in HW.txt
// After a disturbance ends, tracking and the ready icon are back within this.
constexpr VirtualTime kRecoveryBoundMs = 45'000;
// Time for the supervisor's 15 s initialisation check to pass after a start,
// before the quiet period's counters are taken.
constexpr VirtualTime kSettleMs = 20'000;
// The calibration screen closes within this, whatever happens meanwhile.
constexpr VirtualTime kCalibrationBoundMs = 180'000;

enum class Disturbance { kSilentBoard, kReplug, kSuspend, kScreenSize };
constexpr const char* kDisturbanceNames[] = {"silent board", "unplug/plug", "suspend/resume", "screen size"};

constexpr platform::ScreenSize kScreenSizes[] = {{1024, 768}, {1280, 1024}, {1920, 1080}, {1366, 768}, {800, 600}};

// What the simulated processes hold; sampled at the start and end of every
// quiet period, when nothing should be in flight.
struct Counters {
  std::map<std::string, size_t> threadsByProcess;
  size_t processes = 0;
  size_t pendingKernelActions = 0;
  platform::sim::SimMachine::HeldObjects held;
  size_t trayTimers = 0;
  size_t trayQueued = 0;
  size_t supervisorTimers = 0;
  size_t supervisorQueued = 0;
  size_t journalEntries = 0;

  // The counters that must be the same at every quiet point.
  bool SameHoldings(const Counters& other) const {
    return threadsByProcess == other.threadsByProcess && processes == other.processes && held == other.held &&
           trayTimers == other.trayTimers && trayQueued == other.trayQueued &&
           supervisorTimers == other.supervisorTimers && supervisorQueued == other.supervisorQueued;
  }
  std::string Text() const {
    std::ostringstream text;
    text << "threads{";
    for (const auto& [name, count] : threadsByProcess) text << name << ':' << count << ' ';
    text << "} processes=" << processes << " actions=" << pendingKernelActions << " blocks=" << held.sharedBlocks
         << " views=" << held.sharedBlockHolders << " mutexes=" << held.mutexes << " windows=" << held.windows
         << " deviceListeners=" << held.deviceNoticeListeners << " powerListeners=" << held.powerListeners
         << " listed=" << held.listedProcesses << " trayTimers=" << trayTimers << " trayQueued=" << trayQueued
         << " supervisorTimers=" << supervisorTimers << " supervisorQueued=" << supervisorQueued
         << " journal=" << journalEntries;
    return text.str();
  }
};

// The test process's resident memory in MiB (0 where /proc is missing): the
// simulated processes live in it, so a leak of theirs shows here.
double ResidentMiB() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long totalPages = 0, residentPages = 0;
  const bool read = std::fscanf(statm, "%lu %lu", &totalPages, &residentPages) == 2;
  std::fclose(statm);
  return read ? static_cast<double>(residentPages) * 4096.0 / (1024.0 * 1024.0) : 0;
}

// What the allocator holds, beside the resident figure: bytes handed out
// and not freed (the programs' and the simulation's live data), and bytes
// freed but kept by the allocator (its arenas' free lists and the top of
// each heap), which a growing resident figure with flat live bytes shows.
struct MemorySample {
  double hours = 0;
  double residentMiB = 0;
  double liveMiB = 0;
  double retainedMiB = 0;
};

MemorySample SampleMemory(double hours) {
  const struct mallinfo2 info = mallinfo2();
  constexpr double kMiB = 1024.0 * 1024.0;
  return {hours, ResidentMiB(), static_cast<double>(info.uordblks + info.hblkhd) / kMiB,
          static_cast<double>(info.fordblks) / kMiB};
}

double SoakHours() {
  if (const char* text = std::getenv("WB_SOAK_HOURS")) return std::strtod(text, nullptr);
  return kSanitizerBuild ? 0.25 : 1.0;
}

class Soak : public TraySim {
 protected:
  void SetUp() override {
    std::printf("soak: seed %llu, %.2f virtual hours\n", static_cast<unsigned long long>(kernel.Seed()), SoakHours());
    machine.InstallProgram(kSupervisorPath,
                           [](platform::Os& os) { os.processExit.Exit(supervisor::RunSupervisor(os)); });
    machine.InstallProgram(kUsbDriverPath, [this](platform::Os& os) {
      ++driverStarts;
      os.processExit.Exit(hiddriver::RunUsbDriver(os));
    });
    machine.journal().SetListener([this](const JournalEntry& entry) {
      if (entry.kind == JournalEntry::Kind::kMouseEvent) mouse.push_back(entry);
    });
  }

  // --- the random script -------------------------------------------------------
  uint64_t Between(uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(kernel.Random());
  }
  double Within(double low, double high) { return std::uniform_real_distribution<double>(low, high)(kernel.Random()); }

  // --- the receiver --------------------------------------------------------------
  void PlugIn(receiver::BoardConfig config) {
    board = std::make_shared<UsbReceiver>(kernel, std::move(config));
    busDevice = bus.Plug(board);
    usbDevice = machine.PlugUsbDevice(kReceiverId, platform::kDeviceTypeInterface);
  }
  // The device list and the HID bus lose it together; one notice follows.
  void Unplug() {
    machine.UnplugUsbDevice(usbDevice, /*announce=*/false);
    bus.Unplug(busDevice);
  }
  // Plugged in again, the board starts afresh with what it keeps in flash.
  void PlugInAgain() {
    receiver::BoardConfig config = receiver::CalibratedBoardConfig();
    config.calibration = board->Board().StoredCalibration();
    PlugIn(std::move(config));
  }

  // --- what the person sees -------------------------------------------------------
  SimOs* Running(const char* path) { return machine.RunningProgram(path); }
  bool Tracking() {
    return block_ && PreMode() == 9 && tray->Icon() == icon::kReady && Running(kUsbDriverPath) != nullptr;
  }
  platform::ScreenSize Screen() { return machine.Screen(); }

  // --- the person ---------------------------------------------------------------------
  // A stroke from one random point to another, then where the pointer went.
  void WriteStroke() {
    if (!Tracking()) {
      ++strokesSkipped;
      return;
    }
    const receiver::ScreenPoint from = AnyPointOfTheBoard();
    const receiver::ScreenPoint to = AnyPointOfTheBoard();
    const uint64_t holdMs = Between(100, 400);
    const uint64_t moveMs = Between(200, 1'500);
    mouse.clear();
    board->SetScript(receiver::PenScript()
                         .Wait(50)
                         .Press(from.x, from.y)
                         .Hold(holdMs)
                         .MoveTo(to.x, to.y, moveMs)
                         .Hold(200)
                         .Lift()
                         .Build());
    kernel.RunFor(50 + holdMs + moveMs + 200 + 300);
    ++strokes;
    CheckStroke(from, to);
  }
  // The board's camera sees the whole screen inside its grid, so a stroke
  // may go anywhere the targets' layout keeps the mapping's error small.
  receiver::ScreenPoint AnyPointOfTheBoard() { return {Within(80, kBoardWidth - 80), Within(80, kBoardHeight - 80)}; }

  // Every pointer position of the stroke lies on the pen's path, and the
  // last one where the pen lifted (less the move threshold).
  void CheckStroke(const receiver::ScreenPoint& from, const receiver::ScreenPoint& to) {
    const auto has = [](uint32_t flag) { return [flag](const JournalEntry& e) { return (e.a & flag) != 0; }; };
    const bool pressed = std::any_of(mouse.begin(), mouse.end(), has(platform::kMouseLeftDown));
    const bool released = std::any_of(mouse.begin(), mouse.end(), has(platform::kMouseLeftUp));
    const auto lastMove = std::find_if(mouse.rbegin(), mouse.rend(), has(platform::kMouseMove));
    EXPECT_TRUE(pressed && released && lastMove != mouse.rend())
        << "stroke " << strokes << " at " << kernel.Now() << " ms left " << mouse.size() << " pointer events (seed "
        << kernel.Seed() << ")";
    if (lastMove == mouse.rend()) return;

    // On the board, in its 1024 x 768 units, whatever the screen's resolution.
    const auto onBoard = [](const JournalEntry& e) {
      return receiver::ScreenPoint{static_cast<double>(e.b) * kBoardWidth / 65535.0,
                                   static_cast<double>(e.c) * kBoardHeight / 65535.0};
    };
    // The pointer skips moves under the move threshold, so where the pen
    // stopped it may stay that far short.
    const double threshold = kMoveThresholdPx * std::max(kBoardWidth / Screen().width, kBoardHeight / Screen().height);
    double worst = std::max(0.0, AxisDistance(onBoard(*lastMove), to) - threshold);
    receiver::ScreenPoint worstAt = onBoard(*lastMove);
    for (const JournalEntry& event : mouse) {
      if ((event.a & platform::kMouseMove) == 0) continue;
      const double off = DistanceToSegment(onBoard(event), from, to);
      if (off > worst) {
        worst = off;
        worstAt = onBoard(event);
      }
    }
    worstStrokeError = std::max(worstStrokeError, worst);
    EXPECT_LE(worst, kStrokeTolerance) << "stroke " << strokes << " at " << kernel.Now() << " ms on a "
                                       << Screen().width << "x" << Screen().height << " screen, after " << calibrations
                                       << " calibrations (the last of " << lastGrid << " points): pen from (" << from.x
                                       << ", " << from.y << ") to (" << to.x << ", " << to.y << "), pointer at ("
                                       << worstAt.x << ", " << worstAt.y << ") in board units (seed " << kernel.Seed()
                                       << ")";
  }
  // Off by this much along x or y, whichever is more.
  static double AxisDistance(receiver::ScreenPoint a, receiver::ScreenPoint b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
  }
  static double DistanceToSegment(receiver::ScreenPoint p, receiver::ScreenPoint a, receiver::ScreenPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    const double t =
        lengthSquared == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    return AxisDistance(p, {a.x + t * dx, a.y + t * dy});
  }

  // The person calibrates from the menu, 9 or 12 points, touching each
  // target 300 ms after it shows.
  void StartCalibration() {
    targetsShown = 0;
    tray->SetOnRedraw([this](const platform::CalibrationScene& scene) {
      const size_t shown = scene.images.size() - 2;  // without the instruction and the centre mark
      if (shown <= targetsShown) return;
      targetsShown = shown;
      const platform::ImagePlacement& target = scene.images[shown];
      currentTarget = {target.centreX * kBoardWidth / Screen().width, target.centreY * kBoardHeight / Screen().height};
      Touch(currentTarget);
    });
    tray->AnswerNext(Dialog::kPrompt, {.ok = true, .afterMs = 1'500});
    const bool twelvePoints = Between(0, 1) == 1;
    calibrationGrid = twelvePoints ? 12 : 9;
    OpenCalibrationScreen(twelvePoints);
  }
  void Touch(receiver::ScreenPoint target) { board->SetScript(receiver::TouchOnTarget(target.x, target.y)); }
  // The person waits for each next target. When none comes for 8 s they
  // touch the current one again; after three tries they press Esc, and again
  // every 8 s while the screen stays.
  void SeeCalibrationThrough() {
    const VirtualTime from = kernel.Now();
    int tries = 0;
    while (tray->ScreenOpen() && kernel.Now() - from < kCalibrationBoundMs) {
      const size_t seen = targetsShown;
      if (RunUntil([&] { return !tray->ScreenOpen() || targetsShown != seen; }, 8'000)) continue;
      // A driver back at tracking runs no calibration: the screen must not wait for one.
      EXPECT_FALSE(targetsShown > 0 && PreMode() == 9)
          << "the calibration screen waits for targets while the driver tracks, at " << kernel.Now()
          << " ms: " << State();
      if (++tries <= 3) {
        if (targetsShown > 0) Touch(currentTarget);
      } else {
        tray->PressEsc();
        ++escPresses;
      }
    }
    tray->SetOnRedraw({});
    ASSERT_FALSE(tray->ScreenOpen()) << "calibration screen still open " << kCalibrationBoundMs << " ms after " << from
                                     << " ms: " << State();
    const SimTray::ScreenRecord& screen = tray->Screens().back();
    longestScreenMs = std::max(longestScreenMs, *screen.ended - screen.opened);
  }
  void Calibrate() {
    StartCalibration();
    SeeCalibrationThrough();
    EXPECT_EQ(tray->Screens().back().ok, true)
        << "calibration at " << kernel.Now() << " ms (seed " << kernel.Seed() << ")";
    EXPECT_TRUE(RunUntil([this] { return Tracking(); }, 5'000))
        << "no tracking after calibrating, at " << kernel.Now() << " ms (seed " << kernel.Seed() << ")";
    ++calibrations;
    lastGrid = calibrationGrid;
  }

  // --- the disturbances -----------------------------------------------------------------
  // Runs one; returns when it is over (the board speaks again, is plugged
  // in, the PC is awake, the screen has its new size).
  Disturbance Disturb() {
    const auto kind = static_cast<Disturbance>(Between(0, 3));
    switch (kind) {
      case Disturbance::kSilentBoard:
        board->SetSilent(true);
        kernel.RunFor(Between(2'000, 60'000));
        board->SetSilent(false);
        break;
      case Disturbance::kReplug:
        Unplug();
        kernel.RunFor(Between(1'000, 30'000));
        PlugInAgain();
        break;
      case Disturbance::kSuspend:
        machine.Suspend();
        kernel.RunFor(Between(5'000, 120'000));
        machine.Resume(/*byUser=*/true);  // the person wakes it
        break;
      case Disturbance::kScreenSize: {
        const platform::ScreenSize now = Screen();
        platform::ScreenSize next = now;
        while (next.width == now.width && next.height == now.height) {
          next = kScreenSizes[Between(0, std::size(kScreenSizes) - 1)];
        }
        machine.SetScreen(next);
        break;
      }
    }
    ++disturbances[kind];
    return kind;
  }

  // A disturbance once the calibration screen shows a random target; the
  // person then goes on as above.
  Disturbance DisturbACalibration() {
    StartCalibration();
    const size_t atTarget = Between(1, calibrationGrid);
    RunUntil([&] { return !tray->ScreenOpen() || targetsShown >= atTarget; }, kCalibrationBoundMs);
    const Disturbance kind = Disturb();
    ++calibrationsDisturbed;
    SeeCalibrationThrough();
    if (tray->Screens().back().ok == true) {
      lastGrid = calibrationGrid;
      ++disturbedButCompleted;
    }
    return kind;
  }

  // Waits for tracking to come back (by a new driver where the disturbance
  // always ends the old one) and to hold through the settling time.
  void AwaitRecovery(Disturbance kind, SimOs* driverBefore) {
    const VirtualTime from = kernel.Now();
    const bool needsNewDriver = kind != Disturbance::kSilentBoard;
    const bool back = RunUntil(
        [&] { return Tracking() && (!needsNewDriver || Running(kUsbDriverPath) != driverBefore); }, kRecoveryBoundMs);
    ASSERT_TRUE(back) << "no tracking " << kRecoveryBoundMs << " ms after " << kDisturbanceNames[static_cast<int>(kind)]
                      << " at " << from << " ms: preMode " << PreMode() << ", driver "
                      << (Running(kUsbDriverPath) ? "running" : "absent") << " (seed " << kernel.Seed() << ")";
    maxRecoveryMs = std::max(maxRecoveryMs, kernel.Now() - from);
    Settle();
  }

  void Settle() {
    const VirtualTime until = kernel.Now() + kSettleMs;
    while (kernel.Now() < until) {
      kernel.RunFor(1'000);
      ASSERT_TRUE(Tracking()) << "tracking lost while settling at " << kernel.Now() << " ms: " << State();
    }
  }
  // What the person and a developer would want to know when a check fails:
  // the state, and what the programs said since the last quiet period.
  std::string State() {
    std::ostringstream text;
    text << "preMode " << PreMode() << ", icon " << tray->Icon().value_or(0) << ", supervisor "
         << (Running(kSupervisorPath) ? "running" : "absent") << ", driver "
         << (Running(kUsbDriverPath) ? "running" : "absent") << ", screen " << Screen().width << "x" << Screen().height
         << " (seed " << kernel.Seed() << ")\n";
    for (const JournalEntry& entry : machine.journal().Entries()) {
      if (entry.kind != JournalEntry::Kind::kDebugLine && entry.kind != JournalEntry::Kind::kWindowMessage) continue;
      text << "  " << entry.time << " " << entry.process << ": " << entry.text;
      if (entry.kind == JournalEntry::Kind::kWindowMessage) text << " " << entry.a << " " << entry.b << " " << entry.c;
      if (!entry.text.ends_with('\n')) text << '\n';
    }
    return text.str();
  }

  Counters Sample() {
    Counters counters;
    counters.threadsByProcess = kernel.LiveThreadsByProcess();
    counters.processes = kernel.LiveProcesses();
    counters.pendingKernelActions = kernel.PendingActions();
    counters.held = machine.Held();
    counters.trayTimers = trayOs->uiLoop().Timers();
    counters.trayQueued = trayOs->uiLoop().QueuedMessages();
    if (SimOs* supervisor = Running(kSupervisorPath)) {
      counters.supervisorTimers = supervisor->uiLoop().Timers();
      counters.supervisorQueued = supervisor->uiLoop().QueuedMessages();
    }
    counters.journalEntries = machine.journal().Size();
    return counters;
  }
  void CheckNoGrowth(const Counters& now, const char* where) {
    EXPECT_TRUE(now.SameHoldings(baseline)) << where << " at " << kernel.Now() << " ms (seed " << kernel.Seed()
                                            << ")\n  first: " << baseline.Text() << "\n  now:   " << now.Text();
    maxPendingActions = std::max(maxPendingActions, now.pendingKernelActions);
    maxJournalEntries = std::max(maxJournalEntries, now.journalEntries);
  }

  // A quiet period: strokes every few seconds, now and then a calibration.
  void QuietPeriod() {
    CheckNoGrowth(Sample(), "start of a quiet period");
    const VirtualTime until = kernel.Now() + Between(60'000, 240'000);
    if (Between(0, 3) == 0) Calibrate();
    if (HasFatalFailure()) return;
    while (kernel.Now() < until) {
      kernel.RunFor(Between(2'000, 12'000));
      WriteStroke();
    }
    kernel.RunFor(2'000);  // the last lift and pointer events drain
    CheckNoGrowth(Sample(), "end of a quiet period");
    // What a quiet period recorded is checked: the journal, the tray's
    // pictures and menus, the board's command log and the programs that
    // ended go, so a long run measures the programs, not its own records.
    machine.journal().Forget();
    tray->ForgetHistory();
    board->Board().ForgetCommands();
    machine.ForgetEndedPrograms();
  }

  SimHidBus::DeviceId busDevice = 0;
  platform::sim::SimMachine::UsbDeviceHandle usbDevice = 0;
  std::vector<JournalEntry> mouse;

  Counters baseline;
  size_t strokes = 0;
  size_t strokesSkipped = 0;
  size_t calibrations = 0;
  size_t calibrationsDisturbed = 0;
  size_t disturbedButCompleted = 0;
  size_t escPresses = 0;
  VirtualTime longestScreenMs = 0;
  size_t targetsShown = 0;  // written on the tray's thread while the test waits
  receiver::ScreenPoint currentTarget;
  int calibrationGrid = 12;
  std::atomic<size_t> driverStarts = 0;
  int lastGrid = 12;  // the board comes calibrated on 4 x 3
  std::map<Disturbance, size_t> disturbances;
  VirtualTime maxRecoveryMs = 0;
  double worstStrokeError = 0;
  size_t maxPendingActions = 0;
  size_t maxJournalEntries = 0;
};

TEST_F(Soak, TheSuiteKeepsTrackingThroughHoursOfUseAndDisturbances) {
  const auto realStart = std::chrono::steady_clock::now();
  const auto length = static_cast<VirtualTime>(SoakHours() * 3'600'000.0);
  PlugIn(receiver::CalibratedBoardConfig());
  StartTray();
  ASSERT_TRUE(RunUntil([this] { return Tracking(); }, 40'000));
  Settle();
  baseline = Sample();
  const MemorySample atStart = SampleMemory(0);
  std::vector<MemorySample> memory;
  const VirtualTime afterStartUp = kernel.Now();
  constexpr double kMemoryMarkHours[] = {1, 6, 12, 24};
  size_t nextMark = 0;
  const VirtualTime end = kernel.Now() + length;
  while (kernel.Now() < end && !HasFatalFailure()) {
    const double hoursIn = static_cast<double>(kernel.Now() - afterStartUp) / 3'600'000.0;
    if (nextMark < std::size(kMemoryMarkHours) && hoursIn >= kMemoryMarkHours[nextMark]) {
      memory.push_back(SampleMemory(hoursIn));
      ++nextMark;
    }
    QuietPeriod();
    if (HasFailure()) break;  // the first fault is the one worth reading
    SimOs* driverBefore = Running(kUsbDriverPath);
    const Disturbance kind = Between(0, 3) == 0 ? DisturbACalibration() : Disturb();
    if (HasFatalFailure()) break;
    AwaitRecovery(kind, driverBefore);
  }
  const Counters last = Sample();
  memory.push_back(SampleMemory(static_cast<double>(kernel.Now() - afterStartUp) / 3'600'000.0));
  EXPECT_EQ(strokesSkipped, 0u) << "strokes the person could not make because the suite was not tracking";

  const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
  std::printf(
      "soak summary: seed %llu, %.2f virtual hours in %.1f s, %zu strokes (worst error %.2f board units, %zu skipped), "
      "%zu calibrations (and %zu disturbed, %zu of them completed; %zu Esc presses; screen open at most %.1f s), "
      "%zu driver starts, disturbances: %zu silent board, %zu unplug/plug, %zu suspend/resume, %zu screen size; "
      "max recovery %.1f s (bound %.0f s); max pending kernel actions %zu, max journal per quiet period %zu; resident "
      "memory %.0f MiB after "
      "start-up, %.0f MiB at the end\n"
      "soak counters at start: %s\nsoak counters at end:   %s\n",
      static_cast<unsigned long long>(kernel.Seed()), static_cast<double>(kernel.Now() - trayStart) / 3'600'000.0,
      realSeconds, strokes, worstStrokeError, strokesSkipped, calibrations, calibrationsDisturbed,
      disturbedButCompleted, escPresses, static_cast<double>(longestScreenMs) / 1000.0, driverStarts.load(),
      disturbances[Disturbance::kSilentBoard], disturbances[Disturbance::kReplug], disturbances[Disturbance::kSuspend],
      disturbances[Disturbance::kScreenSize], static_cast<double>(maxRecoveryMs) / 1000.0,
      static_cast<double>(kRecoveryBoundMs) / 1000.0, maxPendingActions, maxJournalEntries, atStart.residentMiB,
      memory.back().residentMiB, baseline.Text().c_str(), last.Text().c_str());
  std::printf("soak memory (MiB: resident / live allocations / freed but kept by the allocator):\n");
  memory.insert(memory.begin(), atStart);
  for (const MemorySample& sample : memory) {
    std::printf("  %5.2f h: %6.1f / %6.1f / %6.1f\n", sample.hours, sample.residentMiB, sample.liveMiB,
                sample.retainedMiB);
  }
}

}  // namespace
}  // namespace wb::tray::testing
