#pragma once
// A program's message loop on a real thread: window timers on the steady
// clock, device-change notices and close requests posted from any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "platform/ports/ui_loop.h"
#include "platform/realtime/realtime_process.h"

namespace wb::platform::realtime {

class RealtimeMachine;

class RealtimeUiLoop final : public UiLoop {
 public:
  RealtimeUiLoop(RealtimeMachine& machine, RealtimeProcess& process);
  ~RealtimeUiLoop() override;

  void RegisterHidDeviceNotices() override;
  bool OpenClosingWindow(std::string_view title) override;
  bool SetTimer(uint32_t id, uint32_t periodMs) override;
  void KillTimer(uint32_t id) override;
  void Run(UiHandler handler) override;
  void Quit() override;

  void Post(const UiEvent& event);
  // Timer events the loop has handed to the program so far.
  uint64_t TimerEvents() const;

 private:
  struct Timer {
    std::chrono::milliseconds period;
    TimePoint due;
  };
  // The next event due now, if any; else when a timer falls due.
  bool NextEvent(UiEvent& event, std::optional<TimePoint>& wakeAt);

  RealtimeMachine& machine_;
  RealtimeProcess& process_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint32_t, Timer> timers_;
  std::deque<UiEvent> posted_;
  bool quit_ = false;
  uint64_t timerChanges_ = 0;  // wakes a loop waiting for an older timer
  uint64_t timerEvents_ = 0;
};

}  // namespace wb::platform::realtime
