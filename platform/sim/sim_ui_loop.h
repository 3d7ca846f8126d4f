#pragma once
// A process's user-interface thread under the simulation: window timers on
// the kernel's virtual clock, device-change and power notices from the
// machine, and WM_CLOSE to its closing window.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

  // A message to one of the program's own windows, handled on the loop's
  // thread between events: PostTask returns at once; SendTask waits until it
  // ran (SendMessage from another thread), runs it at once on the loop's own
  // thread, and gives up when the process ends. From the test's thread, which
  // cannot wait, SendTask posts.
  void PostTask(std::function<void()> task);
  void SendTask(std::function<void()> task);

  // What the loop holds now, for long runs to watch.
  size_t Timers();
  size_t QueuedMessages();  // posted events and tasks not yet handled

 private:
  struct Task {
    std::function<void()> run;
    std::shared_ptr<bool> done;  // set once it ran or was dropped; null for posted tasks
  };
  bool RunNextTask();
  void DropTasks();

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
  std::deque<Task> tasks_;
  wb::sim::WaitQueue taskDone_;
  std::thread::id loopThread_;
  bool quit_ = false;
  bool registered_ = false;
  bool hearsPower_ = false;
};

}  // namespace wb::platform::sim
