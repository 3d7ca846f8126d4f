/*
 * Runs a program's message loop on the thread that calls Run. Events come from a queue that other
 * threads fill through Post, and from timers kept against the steady clock. All members share
 * mutex_ and wake_: SetTimer, Post and Quit change state under the lock and then notify, while Run
 * sleeps in the process's WaitUntil until one of those changes or the nearest timer falls due.
 * Quit makes the current Run return once, and an ended process makes the wait throw ProcessEnded.
 */
#include "platform/realtime/realtime_ui_loop.h"

#include "platform/realtime/realtime_machine.h"

namespace wb::platform::realtime {

namespace {
constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE
}

RealtimeUiLoop::RealtimeUiLoop(RealtimeMachine& machine, RealtimeProcess& process)
    : machine_(machine), process_(process) {}

RealtimeUiLoop::~RealtimeUiLoop() { machine_.StopDeviceNotices(*this); }

void RealtimeUiLoop::RegisterHidDeviceNotices() { machine_.SendDeviceNotices(*this); }

bool RealtimeUiLoop::OpenClosingWindow(std::string_view title) {
  machine_.CreateWindow(title, [this](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    // Every message is answered with 0; a close message becomes a close request queued on this
    // loop, from whichever thread sent it.
    if (message == kCloseMessage) Post({UiEvent::Kind::kCloseRequest});
    return 0;
  });
  return true;
}

bool RealtimeUiLoop::SetTimer(uint32_t id, uint32_t periodMs) {
  {
    std::lock_guard lock(mutex_);
    const std::chrono::milliseconds period{periodMs};
    // Setting an existing id again replaces its period and restarts it from now. The change
    // counter wakes a loop that is sleeping toward an older deadline.
    timers_[id] = {period, SteadyClock::now() + period};
    ++timerChanges_;
  }
  wake_.notify_all();
  return true;
}

void RealtimeUiLoop::KillTimer(uint32_t id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

void RealtimeUiLoop::Post(const UiEvent& event) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(event);
  }
  wake_.notify_all();
}

void RealtimeUiLoop::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

uint64_t RealtimeUiLoop::TimerEvents() const {
  std::lock_guard lock(mutex_);
  return timerEvents_;
}

// Posted events first; a timer that came due several times while the
// thread was busy gives one event, and its next period counts from now.
bool RealtimeUiLoop::NextEvent(UiEvent& event, std::optional<TimePoint>& wakeAt) {
  if (!posted_.empty()) {
    event = posted_.front();
    posted_.pop_front();
    return true;
  }
  const TimePoint now = SteadyClock::now();
  wakeAt.reset();
  for (auto& [id, timer] : timers_) {
    // Timers are scanned in id order and the first overdue one wins. With ids 1 and 2 both
    // overdue, 1 fires now and 2 fires on the next call.
    if (timer.due <= now) {
      timer.due = now + timer.period;
      event = {UiEvent::Kind::kTimer, id};
      ++timerEvents_;
      return true;
    }
    if (!wakeAt || timer.due < *wakeAt) wakeAt = timer.due;
  }
  return false;
}

void RealtimeUiLoop::Run(UiHandler handler) {
  for (;;) {
    UiEvent event;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (quit_) {
          // Cleared on the way out, so a later Run is not stopped by this Quit.
          quit_ = false;
          return;
        }
        std::optional<TimePoint> wakeAt;
        if (NextEvent(event, wakeAt)) break;
        const uint64_t timersSeen = timerChanges_;
        process_.WaitUntil(lock, wake_, wakeAt,
                           [&] { return quit_ || !posted_.empty() || timerChanges_ != timersSeen; });
      }
    }
    handler(event);
  }
}

}  // namespace wb::platform::realtime
