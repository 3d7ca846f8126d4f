#include "supervisor/supervisor.h"

#include <array>
#include <string_view>

#include "datafiles/program_directory.h"
#include "shared/debug_log.h"

namespace wb::supervisor {
namespace {

using lines::StartCaller;
using platform::ModulePathQuery;
using platform::UiEvent;

// Device instance identifiers are compared on their first 21 characters,
// "USB\VID_vvvv&PID_pppp"; the instance part after them differs per port.
constexpr size_t kPrefixLength = 21;

struct ReceiverRow {
  std::string_view prefix;
  DriverKind counts;
  const char* matchLine;  // null: the row writes no line
};

const std::array<ReceiverRow, 4> kReceiverTable{{
    {"USB\\VID_2246&PID_0001", DriverKind::kUsb, lines::kNewMarletHid},
    {"USB\\VID_10C4&PID_0001", DriverKind::kUsb, lines::kOldHid},
    {"USB\\VID_04B8&PID_0316", DriverKind::kUsb, nullptr},     // Epson unit
    {"USB\\VID_10C4&PID_EA60", DriverKind::kSerial, nullptr},  // Silicon Labs USB-to-UART bridge
}};

// EnumProcesses into an array of 4095 bytes: 1023 ids.
constexpr size_t kProcessIdCapacity = 1023;
// A list this long is beyond any desktop; stop asking for more room.
constexpr size_t kProcessIdCapacityLimit = size_t{1} << 20;

constexpr uint32_t kDetectSettleMs = 500;
constexpr uint32_t kHeartbeatWaitMs = 1000;
constexpr uint32_t kResumeSettleMs = 2000;
constexpr uint32_t kResumeDetectDelayMs = 500;

// The framework's message boxes carry the application's name.
constexpr const char* kMessageBoxCaption = "Zelvo";

constexpr int32_t kPreModeCalibrating = static_cast<int32_t>(shared::PreMode::kCalibrating);
constexpr int32_t kPreModeRunning = static_cast<int32_t>(shared::PreMode::kRunning);
constexpr int32_t kPreModeBlockAttached = static_cast<int32_t>(shared::PreMode::kBlockAttached);

// A lead byte of a double-byte character in code page 936.
bool IsLeadByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

bool ContainsAtCharacterBoundary(const std::string& path, const std::string& name) {
  for (size_t at = 0; at + name.size() <= path.size();) {
    if (path.compare(at, name.size(), name) == 0) return true;
    at += (IsLeadByte(path[at]) && at + 1 < path.size()) ? 2 : 1;
  }
  return false;
}

Supervisor::Supervisor(platform::Os& os) : os_(os) {}

// ---- start-up ---------------------------------------------------------------

void Supervisor::Initialise() {
  os_.uiLoop.RegisterHidDeviceNotices();
  screen_ = os_.screen.PrimarySize();
  os_.uiLoop.SetTimer(kScreenPollTimer, kScreenPollMs);
  AttachBlock();
  CleanUpLeftover(DriverKind::kSerial);
  CleanUpLeftover(DriverKind::kUsb);
  if (CountBoardDevices()) OnDetectBoard();
  os_.uiLoop.OpenClosingWindow(shared::names::kSupervisorWindowTitle);
}

void Supervisor::AttachBlock() {
  // The tray application creates the block; the supervisor never does.
  const platform::OpenedBlock opened = os_.sharedMemory.OpenExisting(shared::kBlockName, shared::kBlockSize);
  switch (opened.outcome) {
    case platform::OpenedBlock::Outcome::kMapped: block_.emplace(opened.view); return;
    case platform::OpenedBlock::Outcome::kNoMapping:
      Log(lines::kBlockCannotOpen);
      // The map step still runs, without a mapping, and fails too.
      Log(lines::kBlockCannotMap);
      return;
    case platform::OpenedBlock::Outcome::kNoView: Log(lines::kBlockCannotMap); return;
  }
}

// A driver left over from an earlier run goes before detection starts the
// right one; the driver status is left alone.
void Supervisor::CleanUpLeftover(DriverKind kind) {
  const std::optional<platform::ProcessId> leftover = RunningDriver(kind);
  if (!leftover) return;
  Log(lines::CleanupClosing(kind));
  if (os_.processes.Terminate(*leftover)) Log(lines::CleanupClosed(kind));
}

void Supervisor::Run() {
  os_.uiLoop.Run([this](const UiEvent& event) { OnUiEvent(event); });
}

void Supervisor::OnUiEvent(const UiEvent& event) {
  switch (event.kind) {
    case UiEvent::Kind::kTimer: OnTimer(event.timerId); return;
    case UiEvent::Kind::kDeviceChange: OnDeviceChange(event.eventCode); return;
    case UiEvent::Kind::kCloseRequest: OnClose(); return;
    case UiEvent::Kind::kPowerBroadcast: OnPowerBroadcast(event.eventCode); return;
  }
}

// ---- shared block -----------------------------------------------------------

int32_t Supervisor::PreMode() const {
  return block_ ? block_->PreModeValue() : static_cast<int32_t>(shared::PreMode::kStopped);
}

void Supervisor::SetPreModeStopped() {
  if (block_) block_->SetPreMode(shared::PreMode::kStopped);
}

bool Supervisor::HeartbeatSeen() const { return block_ && block_->BoardPresentByte() != 0; }

// ---- board detection --------------------------------------------------------

bool Supervisor::CountBoardDevices() {
  hidDevNumber_ = 0;
  comDevNumber_ = 0;
  const auto instanceIds = os_.usbDevices.PresentInstanceIds();
  if (!instanceIds) return false;
  for (const std::string& instanceId : *instanceIds) CountDevice(instanceId);
  Log(lines::DeviceCounts(hidDevNumber_, comDevNumber_));
  return hidDevNumber_ != 0 || comDevNumber_ != 0;
}

void Supervisor::CountDevice(const std::string& instanceId) {
  // The identifier is a C string: the line and the comparison end at a NUL.
  const std::string_view id(instanceId.c_str());
  Log(lines::kDeviceIdSeparator);
  Log(std::string(id));
  if (id.size() < kPrefixLength) return;
  for (const ReceiverRow& row : kReceiverTable) {
    if (id.substr(0, kPrefixLength) != row.prefix) continue;
    ++(row.counts == DriverKind::kUsb ? hidDevNumber_ : comDevNumber_);
    if (row.matchLine) Log(row.matchLine);
  }
}

void Supervisor::OnDetectBoard() {
  os_.clock.Sleep(kDetectSettleMs);  // a device that has just arrived settles
  if (hidDevNumber_ > 0) return ChooseWithUsbReceiver();
  if (comDevNumber_ > 0) ChooseWithSerialReceiverOnly();
}

// A driver that serves a present receiver stays, even when a USB receiver
// has come as well; a driver whose kind of receiver has gone is replaced.
void Supervisor::ChooseWithUsbReceiver() {
  if (RunningDriver(DriverKind::kUsb)) return Log(lines::kUsbDriverRunning);
  if (const std::optional<platform::ProcessId> serial = RunningDriver(DriverKind::kSerial)) {
    if (comDevNumber_ > 0) return Log(lines::kSerialDeviceWorking);
    TerminateDriver(DriverKind::kSerial, *serial);
    os_.uiLoop.KillTimer(kWatchdogTimer);
    SetPreModeStopped();
  }
  StartDriver(DriverKind::kUsb, StartCaller::kDetect);
}

void Supervisor::ChooseWithSerialReceiverOnly() {
  if (RunningDriver(DriverKind::kSerial)) return Log(lines::kSerialDriverRunningOnDetect);
  if (const std::optional<platform::ProcessId> usb = RunningDriver(DriverKind::kUsb)) {
    TerminateDriver(DriverKind::kUsb, *usb);
    os_.uiLoop.KillTimer(kWatchdogTimer);
    SetPreModeStopped();
  }
  StartDriver(DriverKind::kSerial, StartCaller::kDetect);
}

// ---- driver processes -------------------------------------------------------

bool Supervisor::ExecutePackage(const std::string& name) {
  const platform::LaunchResult launched = os_.processes.LaunchHidden(datafiles::ProgramFilePath(os_.files, name));
  if (!launched.started) Log(lines::ExecutePackageError(launched.errorCode));
  return launched.started;
}

// A desktop may run more than 1023 processes: a full list is asked for again
// with twice the room, so a driver late in the list is still found.
std::optional<std::vector<platform::ProcessId>> Supervisor::AllProcessIds() {
  for (size_t capacity = kProcessIdCapacity;; capacity *= 2) {
    auto ids = os_.processes.ProcessIds(capacity);
    if (!ids || ids->size() < capacity || capacity >= kProcessIdCapacityLimit) return ids;
  }
}

std::optional<platform::ProcessId> Supervisor::RunningDriver(DriverKind kind) {
  const auto ids = AllProcessIds();
  if (!ids) {
    os_.notices.MessageBox(lines::kEnumProcessesError, kMessageBoxCaption);
    return std::nullopt;
  }
  for (const platform::ProcessId id : *ids) {
    const ModulePathQuery module = os_.processes.FirstModulePath(id);
    if (module.outcome == ModulePathQuery::Outcome::kCannotOpen) continue;
    if (module.outcome == ModulePathQuery::Outcome::kNoModules) continue;
    if (module.outcome == ModulePathQuery::Outcome::kPathFailed) {
      Log(lines::ModulePathError(id, lastFoundProcess_, module.errorCode));
      lastFoundProcess_ = 0;
      return std::nullopt;
    }
    if (ContainsAtCharacterBoundary(module.path, ProgramName(kind))) {
      lastFoundProcess_ = id;
      return id;
    }
  }
  return std::nullopt;
}

// terminateZelvoCom / terminateZelvoHID: the process a search just found.
void Supervisor::TerminateDriver(DriverKind kind, platform::ProcessId process) {
  if (os_.processes.Terminate(process)) {
    SetActiveDriver(DriverKind::kNone);
    Log(lines::TerminateSucceeded(kind));
  }
  Log(lines::TerminateTrace(kind));
}

void Supervisor::SetActiveDriver(DriverKind kind) {
  activeDriver_ = kind;
  stoppedBySuspend_ = StoppedDrivers::kNone;  // a new driver kind replaces the record
}

bool Supervisor::StartDriver(DriverKind kind, StartCaller caller) {
  const bool started = ExecutePackage(ProgramName(kind));
  SetActiveDriver(started ? kind : DriverKind::kNone);
  Log(lines::StartResult(kind, caller, started));
  if (started) os_.uiLoop.SetTimer(kInitCheckTimer, kInitCheckMs);
  return started;
}

void Supervisor::StopIfRunning(DriverKind kind, bool killWatchdog) {
  const std::optional<platform::ProcessId> running = RunningDriver(kind);
  if (!running) return;
  TerminateDriver(kind, *running);
  if (killWatchdog) os_.uiLoop.KillTimer(kWatchdogTimer);
  SetPreModeStopped();
}

// The watchdog pauses until the new driver has passed its initialisation
// check; after a failed start it keeps running and tries again.
void Supervisor::RestartFromTimer(DriverKind kind, StartCaller caller) {
  StopIfRunning(kind, false);
  if (StartDriver(kind, caller)) os_.uiLoop.KillTimer(kWatchdogTimer);
}

void Supervisor::RestartForNewScreen(DriverKind kind, platform::ProcessId process) {
  TerminateDriver(kind, process);
  os_.uiLoop.KillTimer(kWatchdogTimer);
  SetPreModeStopped();
  StartDriver(kind, StartCaller::kScreenChange);
}

// ---- timers -----------------------------------------------------------------

void Supervisor::OnTimer(uint32_t id) {
  switch (id) {
    case kScreenPollTimer: return OnScreenPoll();
    case kWatchdogTimer: return OnWatchdog();
    case kInitCheckTimer: return OnInitialisationCheck();
    default: return;
  }
}

void Supervisor::OnScreenPoll() {
  const platform::ScreenSize now = os_.screen.PrimarySize();
  if (now.width == screen_.width && now.height == screen_.height) return;
  screen_ = now;
  OnScreenChanged();
}

void Supervisor::OnInitialisationCheck() {
  os_.uiLoop.KillTimer(kInitCheckTimer);
  // Without the block the driver's progress cannot be seen: no verdict.
  if (!block_) return;
  if (PreMode() > kPreModeBlockAttached) return OnDriverInitialised();
  OnDriverNeverInitialised();
}

void Supervisor::OnDriverInitialised() {
  Log(lines::kInitialisationComplete);
  if (!screenChanged_) {
    os_.uiLoop.SetTimer(kWatchdogTimer, kWatchdogMs);
    return;
  }
  // A screen change waited for the driver to come up; follow it now.
  screenChanged_ = false;
  switch (activeDriver_) {
    case DriverKind::kSerial:
    case DriverKind::kUsb: return RestartFromTimer(activeDriver_, StartCaller::kScreenChangedCheck);
    case DriverKind::kNone:
      if (CountBoardDevices()) OnDetectBoard();
      return;
  }
}

// Stopped and started again about every 15.5 s while a receiver is present.
void Supervisor::OnDriverNeverInitialised() {
  Log(lines::PreModeAtCheck(PreMode()));
  if (hidDevNumber_ == 0 && comDevNumber_ == 0) return Log(lines::kInitialisationFailedNoDevice);
  Log(lines::kInitialisationFailedRestarting);
  StopIfRunning(DriverKind::kSerial, true);
  StopIfRunning(DriverKind::kUsb, true);
  if (CountBoardDevices()) return OnDetectBoard();
  os_.uiLoop.KillTimer(kWatchdogTimer);
  SetActiveDriver(DriverKind::kNone);
}

void Supervisor::OnWatchdog() {
  if (!block_) return;
  block_->SetBoardPresentByte(0);
  os_.clock.Sleep(kHeartbeatWaitMs);
  if (HeartbeatSeen()) return;
  if (!CountBoardDevices()) {
    os_.uiLoop.KillTimer(kWatchdogTimer);
    SetActiveDriver(DriverKind::kNone);
    return;
  }
  switch (activeDriver_) {
    case DriverKind::kSerial: return WatchSerialDriver();
    case DriverKind::kUsb: return WatchUsbDriver();
    case DriverKind::kNone:
      os_.uiLoop.KillTimer(kWatchdogTimer);
      SetActiveDriver(DriverKind::kNone);
      if (CountBoardDevices()) OnDetectBoard();
      return;
  }
}

// A calibration run may keep the board quiet: never restart during one.
void Supervisor::WatchSerialDriver() {
  const bool running = RunningDriver(DriverKind::kSerial).has_value();
  if (comDevNumber_ == 0) return RedetectAfterWatchdogError();
  if (running) {
    if (!HeartbeatSeen() && PreMode() != kPreModeCalibrating) {
      RestartFromTimer(DriverKind::kSerial, StartCaller::kWatchdogRestart);
    }
    return;
  }
  Log(lines::SerialDriverMissing(running, comDevNumber_));
  Log(lines::kSerialDriverMissingStarting);
  if (StartDriver(DriverKind::kSerial, StartCaller::kWatchdogStart)) os_.uiLoop.KillTimer(kWatchdogTimer);
}

void Supervisor::WatchUsbDriver() {
  const bool running = RunningDriver(DriverKind::kUsb).has_value();
  if (hidDevNumber_ == 0) return RedetectAfterWatchdogError();
  if (!running) {
    if (StartDriver(DriverKind::kUsb, StartCaller::kWatchdogStart)) os_.uiLoop.KillTimer(kWatchdogTimer);
    return;
  }
  Log(lines::kUsbDriverRunningWithDevice);
  if (!HeartbeatSeen() && PreMode() != kPreModeCalibrating) {
    RestartFromTimer(DriverKind::kUsb, StartCaller::kWatchdogRestart);
  }
}

void Supervisor::RedetectAfterWatchdogError() {
  Log(lines::kWatchdogError);
  Log(lines::kWatchdogStops);
  os_.uiLoop.KillTimer(kWatchdogTimer);
  SetActiveDriver(DriverKind::kNone);
  if (CountBoardDevices()) OnDetectBoard();
}

// ---- events -----------------------------------------------------------------

void Supervisor::OnClose() {
  Log(lines::kOnClose);
  StopIfRunning(DriverKind::kSerial, true);
  StopIfRunning(DriverKind::kUsb, true);
  os_.uiLoop.Quit();
}

// Every arrival and removal is handled alike, whatever the device.
void Supervisor::OnDeviceChange(uint32_t eventCode) {
  if (eventCode == platform::kDeviceArrival) {
    Log(lines::kDeviceArrival);
  } else if (eventCode == platform::kDeviceRemoveComplete) {
    Log(lines::kDeviceUnplugged);
  } else {
    return;
  }
  if (CountBoardDevices()) return OnDetectBoard();
  os_.uiLoop.KillTimer(kWatchdogTimer);
  os_.uiLoop.KillTimer(kInitCheckTimer);
  StopIfRunning(DriverKind::kSerial, false);
  StopIfRunning(DriverKind::kUsb, false);
}

void Supervisor::OnPowerBroadcast(uint32_t eventCode) {
  switch (eventCode) {
    case platform::kPowerSuspend: return OnSuspend();
    case platform::kPowerResumeSuspend: Log(lines::kPowerResumeSuspend); return OnPowerResume();
    case platform::kPowerResumeAutomatic: return Log(lines::kPowerResumeAutomatic);
    default: return;
  }
}

void Supervisor::OnSuspend() {
  os_.uiLoop.KillTimer(kWatchdogTimer);
  SetActiveDriver(DriverKind::kNone);
  StoppedDrivers stopped = StoppedDrivers::kNone;
  for (const DriverKind kind : {DriverKind::kSerial, DriverKind::kUsb}) {
    const std::optional<platform::ProcessId> running = RunningDriver(kind);
    if (!running) continue;
    TerminateDriver(kind, *running);
    SetPreModeStopped();
    stopped = stopped | kind;
  }
  stoppedBySuspend_ = stopped;
  Log(lines::kPowerSuspend);
}

// The driver that ran before the suspend comes back even when both kinds of
// receiver are attached; with one kind attached the ordinary choice decides.
void Supervisor::OnPowerResume() {
  os_.clock.Sleep(kResumeSettleMs);
  StoppedDrivers stopped = StoppedDrivers::kNone;
  for (const DriverKind kind : {DriverKind::kSerial, DriverKind::kUsb}) {
    const std::optional<platform::ProcessId> running = RunningDriver(kind);
    if (!running) continue;  // it did not survive the suspend
    TerminateDriver(kind, *running);
    os_.uiLoop.KillTimer(kWatchdogTimer);
    SetPreModeStopped();
    stopped = stopped | kind;
  }
  if (stopped != StoppedDrivers::kNone) stoppedBySuspend_ = stopped;
  os_.clock.Sleep(kResumeDetectDelayMs);
  if (!CountBoardDevices()) return;
  const StoppedDrivers record = stoppedBySuspend_;
  if (hidDevNumber_ != 0 && comDevNumber_ != 0) {
    if (record == StoppedDrivers::kSerial) return (void)StartDriver(DriverKind::kSerial, StartCaller::kPowerResume);
    if (record == StoppedDrivers::kUsb) return (void)StartDriver(DriverKind::kUsb, StartCaller::kPowerResume);
  }
  SetActiveDriver(DriverKind::kNone);
  OnDetectBoard();
}

// A driver that is still coming up, or calibrating, is restarted by the next
// initialisation check instead; one that runs (or never came up) at once.
// Only a ZelvoCom that is gone clears the driver kind: clearing it while
// ZelvoHID waits for its check would leave that check nothing to restart and
// the driver without a watchdog.
void Supervisor::OnScreenChanged() {
  const auto mustWait = [this] { return PreMode() > kPreModeBlockAttached && PreMode() != kPreModeRunning; };
  if (const std::optional<platform::ProcessId> serial = RunningDriver(DriverKind::kSerial)) {
    if (mustWait()) {
      screenChanged_ = true;
      return;
    }
    RestartForNewScreen(DriverKind::kSerial, *serial);
    if (activeDriver_ != DriverKind::kNone) return;
  } else if (activeDriver_ == DriverKind::kSerial) {
    SetActiveDriver(DriverKind::kNone);
  }
  const std::optional<platform::ProcessId> usb = RunningDriver(DriverKind::kUsb);
  if (!usb) return;
  if (mustWait()) {
    screenChanged_ = true;
    return;
  }
  RestartForNewScreen(DriverKind::kUsb, *usb);
}

// ---- entry ------------------------------------------------------------------

int RunSupervisor(platform::Os& os) {
  if (!os.instanceLock.AcquireSingleInstance(shared::names::kSupervisorMutex)) return 0;
  Supervisor supervisor(os);
  supervisor.Initialise();
  supervisor.Run();
  return 0;
}

}  // namespace wb::supervisor
