#pragma once
// Zelvo, the supervisor: finds out which receiver is attached and keeps
// exactly the matching driver running. All of its state lives in one
// Supervisor, used only on the user-interface thread; every handler runs
// from that thread's loop, so operations never overlap.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports/os.h"
#include "shared/shared_block.h"
#include "supervisor/driver_kind.h"
#include "supervisor/supervisor_lines.h"

namespace wb::supervisor {

// Window timers of the main window.
enum TimerId : uint32_t {
  kScreenPollTimer = 1,  // 3000 ms, for the whole run
  kWatchdogTimer = 2,    // 3000 ms, once a driver passed its initialisation check
  kInitCheckTimer = 3,   // 15000 ms one-shot after every start
};
constexpr uint32_t kScreenPollMs = 3000;
constexpr uint32_t kWatchdogMs = 3000;
constexpr uint32_t kInitCheckMs = 15000;

class Supervisor {
 public:
  explicit Supervisor(platform::Os& os);

  // Main window initialisation: notices, screen size, timer 1, the shared
  // block, the leftovers of an earlier run, detection, the closing window.
  void Initialise();
  // The message loop; returns after the close request.
  void Run();
  void OnUiEvent(const platform::UiEvent& event);

  // Counts the receivers on the USB bus; true when there is any.
  bool CountBoardDevices();
  // Chooses and starts (or stops) a driver from the last counts.
  void OnDetectBoard();

  // Inspection.
  DriverKind ActiveDriver() const { return activeDriver_; }
  StoppedDrivers StoppedBySuspend() const { return stoppedBySuspend_; }
  uint16_t HidDevNumber() const { return hidDevNumber_; }
  uint16_t ComDevNumber() const { return comDevNumber_; }
  bool ScreenChanged() const { return screenChanged_; }

 private:
  // Process operations.
  bool ExecutePackage(const std::string& name);
  // The process of a running driver of this kind, if any.
  std::optional<platform::ProcessId> RunningDriver(DriverKind kind);
  std::optional<std::vector<platform::ProcessId>> AllProcessIds();
  void TerminateDriver(DriverKind kind, platform::ProcessId process);
  void CleanUpLeftover(DriverKind kind);
  bool StartDriver(DriverKind kind, lines::StartCaller caller);
  void StopIfRunning(DriverKind kind, bool killWatchdog);
  void RestartFromTimer(DriverKind kind, lines::StartCaller caller);
  void RestartForNewScreen(DriverKind kind, platform::ProcessId process);
  void SetActiveDriver(DriverKind kind);

  // Detection.
  void CountDevice(const std::string& instanceId);
  void ChooseWithUsbReceiver();
  void ChooseWithSerialReceiverOnly();

  // Timers.
  void OnTimer(uint32_t id);
  void OnScreenPoll();
  void OnInitialisationCheck();
  void OnDriverInitialised();
  void OnDriverNeverInitialised();
  void OnWatchdog();
  void WatchSerialDriver();
  void WatchUsbDriver();
  void RedetectAfterWatchdogError();

  // Events.
  void OnClose();
  void OnDeviceChange(uint32_t eventCode);
  void OnPowerBroadcast(uint32_t eventCode);
  void OnSuspend();
  void OnPowerResume();
  void OnScreenChanged();

  void AttachBlock();
  void Log(const std::string& line) { os_.diagnostics.DebugLine(line); }
  // `preMode` as the drivers left it; -1 (no driver) without the block.
  int32_t PreMode() const;
  void SetPreModeStopped();
  bool HeartbeatSeen() const;

  platform::Os& os_;
  std::optional<shared::SharedBlock> block_;  // `cmd`; absent when it could not be opened
  uint16_t hidDevNumber_ = 0;
  uint16_t comDevNumber_ = 0;
  DriverKind activeDriver_ = DriverKind::kNone;
  StoppedDrivers stoppedBySuspend_ = StoppedDrivers::kNone;
  // The process the last search found (0 after a failed path query); only
  // the path-query error line shows it.
  platform::ProcessId lastFoundProcess_ = 0;
  platform::ScreenSize screen_;
  bool screenChanged_ = false;
};

// Zelvo from its start to its close: a second copy ends at once, silently.
int RunSupervisor(platform::Os& os);

// True when `name` occurs in `path` at a character boundary of code page 936,
// where a double-byte character's trail byte may look like an ASCII letter.
bool ContainsAtCharacterBoundary(const std::string& path, const std::string& name);

}  // namespace wb::supervisor
