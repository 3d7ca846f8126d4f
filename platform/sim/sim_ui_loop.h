#pragma once
// A process's user-interface thread under the simulation: window timers on
// the kernel's virtual clock, device-change and power notices from the
// machine, and WM_CLOSE to its closing window.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "platform/ports/ui_loop.h"
#include "platform/sim/sim_machine.h"

namespace wb::platform::sim {

class SimUiLoop final : public UiLoop {
 public:
  SimUiLoop(SimMachine& machine, SimProcess& process);

  void RegisterHidDeviceNotices() override;
  bool OpenClosingWindow(std::string_view title) override;
  bool SetTimer(uint32_t id, uint32_t periodMs) override;
  void KillTimer(uint32_t id) override;
  void Run(UiHandler handler) override;
  void Quit() override;

  // A WM_DEVICECHANGE for the loop's window; from any context.
  void PostDeviceChange(uint32_t eventCode, uint32_t deviceType);
  void PostPowerBroadcast(uint32_t eventCode);
  void PostCloseRequest();

 private:
  struct Timer {
    uint32_t periodMs = 0;
    VirtualTime due = 0;
  };
  // The next event due now, if any; otherwise when to look again.
  bool NextEvent(UiEvent& event, std::optional<VirtualTime>& wakeAt);
  void Post(const UiEvent& event);

  SimMachine& machine_;
  SimProcess& process_;
  wb::sim::WaitQueue wake_;
  std::mutex mutex_;
  std::map<uint32_t, Timer> timers_;
  std::deque<UiEvent> posted_;
  bool quit_ = false;
  bool registered_ = false;
  bool hearsPower_ = false;
};

}  // namespace wb::platform::sim
