/*
 * Runs a simulated process's message loop: timers, posted events and cross-thread tasks sit under
 * one mutex and are served by Run on whatever thread calls it. When idle, the loop waits on the
 * kernel queue wake_ until something is posted or the earliest timer is due. Each pass runs queued
 * tasks before posted events, and posted events before timers. SendTask blocks its sender on
 * taskDone_ until the task's shared flag is set. DropTasks, run when the loop exits or the kernel
 * ends the process, sets every pending flag so that no sender stays blocked.
 */
#include "platform/sim/sim_ui_loop.h"

#include <algorithm>

namespace wb::platform::sim {

SimUiLoop::SimUiLoop(SimMachine& machine, SimProcess& process)
    : machine_(machine), process_(process), wake_(machine.kernel()), taskDone_(machine.kernel()) {
  // Releases waiting senders when the process ends, even if Run never returns.
  machine.kernel().OnProcessEnd(process, [this] { DropTasks(); });
}

void SimUiLoop::RegisterHidDeviceNotices() {
  {
    std::lock_guard lock(mutex_);
    // A second registration is ignored; the listener itself is added outside the lock.
    if (registered_) return;
    registered_ = true;
  }
  machine_.AddDeviceChangeListener(
      process_, [this](uint32_t eventCode, uint32_t deviceType) { PostDeviceChange(eventCode, deviceType); });
}

bool SimUiLoop::SetTimer(uint32_t id, uint32_t periodMs) {
  {
    std::lock_guard lock(mutex_);
    // Windows raises periods below 10 ms to 10 ms (USER_TIMER_MINIMUM).
    const uint32_t period = std::max<uint32_t>(periodMs, 10);
    // The first firing is one period from now, and setting an existing id again restarts it; for
    // example, SetTimer(1, 5) at time 100 gives a period of 10 and a due time of 110.
    timers_[id] = {period, machine_.kernel().Now() + period};
  }
  // Wakes the loop so it recomputes when to wait until.
  wake_.Notify();
  return true;
}

void SimUiLoop::KillTimer(uint32_t id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

void SimUiLoop::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.Notify();
}

bool SimUiLoop::OpenClosingWindow(std::string_view title) {
  constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE
  // The window's id is not kept; its only effect is to turn a close message into a close-request
  // event.
  machine_.CreateWindow(process_, std::string(title), [this](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == kCloseMessage) PostCloseRequest();
    return 0;
  });
  return true;
}

void SimUiLoop::Post(const UiEvent& event) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(event);
  }
  wake_.Notify();
}

void SimUiLoop::PostDeviceChange(uint32_t eventCode, uint32_t deviceType) {
  UiEvent event;
  event.kind = UiEvent::Kind::kDeviceChange;
  event.eventCode = eventCode;
  event.deviceType = deviceType;
  Post(event);
}

void SimUiLoop::PostPowerBroadcast(uint32_t eventCode) {
  UiEvent event;
  event.kind = UiEvent::Kind::kPowerBroadcast;
  event.eventCode = eventCode;
  Post(event);
}

void SimUiLoop::PostCloseRequest() {
  UiEvent event;
  event.kind = UiEvent::Kind::kCloseRequest;
  Post(event);
}

void SimUiLoop::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Once the loop has quit, new tasks are silently discarded.
    if (quit_) return;
    tasks_.push_back({std::move(task), nullptr});
  }
  wake_.Notify();
}

void SimUiLoop::SendTask(std::function<void()> task) {
  Kernel& kernel = machine_.kernel();
  // A thread outside the simulation cannot wait on kernel queues, so the task is posted instead.
  if (!kernel.InSimulatedThread()) return PostTask(std::move(task));
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    // A send from the loop's own thread would wait on itself forever, so the task runs inline.
    if (std::this_thread::get_id() == loopThread_) {
      done = nullptr;
    } else {
      tasks_.push_back({std::move(task), done});
    }
  }
  if (!done) return task();
  wake_.Notify();
  // taskDone_ is shared by all senders, so each sender rechecks its own flag after every wake.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (*done) return;
    }
    kernel.Wait({&taskDone_}, std::nullopt);
  }
}

bool SimUiLoop::RunNextTask() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // The task runs outside the lock so that it can post or send further tasks itself.
  task.run();
  if (task.done) {
    std::lock_guard lock(mutex_);
    *task.done = true;
  }
  // Wakes every waiting sender; each one rechecks its own flag.
  taskDone_.Notify();
  return true;
}

// Senders waiting for a loop that will not run again are let go.
void SimUiLoop::DropTasks() {
  {
    std::lock_guard lock(mutex_);
    // Setting quit_ makes later PostTask and SendTask calls return at once.
    quit_ = true;
    for (Task& task : tasks_) {
      if (task.done) *task.done = true;
    }
    tasks_.clear();
  }
  taskDone_.Notify();
}

bool SimUiLoop::NextEvent(UiEvent& event, std::optional<VirtualTime>& wakeAt) {
  std::lock_guard lock(mutex_);
  wakeAt.reset();
  if (!posted_.empty()) {
    event = posted_.front();
    posted_.pop_front();
    return true;
  }
  const VirtualTime now = machine_.kernel().Now();
  // Timers are checked in id order, and the first due timer wins this call. For example, with a
  // period of 10, a due time of 100 and now at 135, the due time becomes 110, which is still past,
  // so it becomes 145 and only one event is produced.
  for (auto& [id, timer] : timers_) {
    if (timer.due <= now) {
      // Missed periods collapse into one WM_TIMER, as they do on Windows.
      timer.due += timer.periodMs;
      if (timer.due <= now) timer.due = now + timer.periodMs;
      event = {};
      event.kind = UiEvent::Kind::kTimer;
      event.timerId = id;
      return true;
    }
    if (!wakeAt || timer.due < *wakeAt) wakeAt = timer.due;
  }
  return false;
}

void SimUiLoop::Run(UiHandler handler) {
  // Power notices go to top-level windows, which a running loop has.
  bool listen = false;
  {
    std::lock_guard lock(mutex_);
    // The power listener is added only once, even if Run is called again.
    listen = !hearsPower_;
    hearsPower_ = true;
  }
  if (listen) machine_.AddPowerListener(process_, [this](uint32_t eventCode) { PostPowerBroadcast(eventCode); });
  {
    std::lock_guard lock(mutex_);
    // Recording the loop's thread lets SendTask from a handler run inline instead of deadlocking.
    loopThread_ = std::this_thread::get_id();
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (quit_) break;
    }
    // Runs one task per pass, so all queued tasks are handled before any posted event.
    if (RunNextTask()) continue;
    UiEvent event;
    std::optional<VirtualTime> wakeAt;
    if (NextEvent(event, wakeAt)) {
      handler(event);
      continue;
    }
    // A wakeAt of nullopt means no timer exists, so the loop waits only for a notify.
    machine_.kernel().Wait({&wake_}, wakeAt);
  }
  // Releases any senders still waiting after the loop stops.
  DropTasks();
}

size_t SimUiLoop::Timers() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

size_t SimUiLoop::QueuedMessages() {
  std::lock_guard lock(mutex_);
  return posted_.size() + tasks_.size();
}

}  // namespace wb::platform::sim
