/*
 * Runs one program's UI thread on a single epoll descriptor. Every source (the wake eventfd,
 * timerfds, the sleep-check timer, the signalfd, the device-notice descriptor and window sockets)
 * is registered by Add with a callback in watches_. Run waits on epoll and calls the callback of
 * each ready descriptor. Callbacks turn readiness into UiEvents through Deliver, which reaches
 * only the handler given to Run. Quit writes the eventfd, and its callback sets quit_, which ends
 * Run.
 */
#include "platform/linux/linux_ui_loop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace wb::platform::linuxos {
namespace {

constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE
// If the boottime-minus-monotonic gap grows by more than this between two checks, a sleep
// happened.
constexpr int64_t kSleepStepMs = 2000;
constexpr uint32_t kSleepCheckMs = 1000;

uint64_t NowMs(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  // For example, tv_sec 5 and tv_nsec 250000000 give 5250.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

bool Arm(int timer, uint32_t periodMs) {
  itimerspec spec{};
  const uint32_t ms = periodMs == 0 ? 1 : periodMs;  // 0 would disarm it
  spec.it_interval.tv_sec = ms / 1000;
  // Both the first expiry and the interval equal the period. For example, 1500 ms gives tv_sec 1
  // and tv_nsec 500000000.
  spec.it_interval.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  spec.it_value = spec.it_interval;
  // Flags 0 make the time relative to now, so rearming an existing timer restarts its period.
  return ::timerfd_settime(timer, 0, &spec, nullptr) == 0;
}

// False when nothing was there (a stale readiness of a closed timer).
bool Drain(int fd) {
  uint64_t count = 0;
  ssize_t got;
  // One 8-byte read takes the whole expiry or wake count and resets it to zero. On these
  // non-blocking descriptors an empty counter fails with EAGAIN.
  while ((got = ::read(fd, &count, sizeof count)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof count);
}

}  // namespace

struct LinuxUiLoop::Watch {
  std::function<void()> onReadable;
};

bool SleepDetector::SleptSince(uint64_t boottimeMs, uint64_t monotonicMs) {
  // The unsigned difference is cast to signed. For example, with 100000 and 100000 the gap is 0;
  // after a 5 s sleep boottime is 5000 ahead, the gap is 5000, and 5000 - 0 > 2000 reports a
  // sleep. The first call only records the gap and returns false.
  const int64_t gap = static_cast<int64_t>(boottimeMs - monotonicMs);
  const bool slept = lastGap_ && gap - *lastGap_ > kSleepStepMs;
  lastGap_ = gap;
  return slept;
}

LinuxUiLoop::LinuxUiLoop(std::string windowFolder, DeviceNoticeFactory makeNotices)
    : windowFolder_(std::move(windowFolder)),
      makeNotices_(std::move(makeNotices)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  Add(wake_, [this] {
    Drain(wake_);
    quit_ = true;
  });
  sleepTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (sleepTimer_ >= 0 && Arm(sleepTimer_, kSleepCheckMs)) {
    // This primes the detector, so the first tick a second later can already report a sleep.
    sleep_.SleptSince(NowMs(CLOCK_BOOTTIME), NowMs(CLOCK_MONOTONIC));
    Add(sleepTimer_, [this] {
      Drain(sleepTimer_);
      CheckSleep();
    });
  }
}

LinuxUiLoop::~LinuxUiLoop() {
  // Window servers and the notice source close their own descriptors when their owning members are
  // destroyed.
  for (const auto& [id, timer] : timers_) ::close(timer);
  if (signals_ >= 0) ::close(signals_);
  if (sleepTimer_ >= 0) ::close(sleepTimer_);
  ::close(wake_);
  ::close(epoll_);
}

void LinuxUiLoop::Add(int fd, std::function<void()> onReadable) {
  watches_[fd] = std::make_shared<Watch>(Watch{std::move(onReadable)});
  epoll_event event{};
  event.events = EPOLLIN;
  // The descriptor comes back in the epoll event and is used to find its callback in watches_.
  event.data.fd = fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void LinuxUiLoop::Remove(int fd) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  watches_.erase(fd);
}

void LinuxUiLoop::Deliver(const UiEvent& event) {
  // Events raised before Run sets a handler are dropped.
  if (handler_) handler_(event);
}

// A sleep is told after it: suspend, then the resume Windows reports for
// every wake-up, then the one for a wake-up by the user.
void LinuxUiLoop::CheckSleep() {
  if (!sleep_.SleptSince(NowMs(CLOCK_BOOTTIME), NowMs(CLOCK_MONOTONIC))) return;
  for (const uint32_t code : {kPowerSuspend, kPowerResumeAutomatic, kPowerResumeSuspend}) {
    UiEvent event;
    event.kind = UiEvent::Kind::kPowerBroadcast;
    event.eventCode = code;
    Deliver(event);
  }
}

void LinuxUiLoop::CloseOnTerminationSignals() {
  // A second call does nothing.
  if (signals_ >= 0) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals_ < 0) return;
  Add(signals_, [this] {
    signalfd_siginfo info{};
    // Each queued signal read gives one close request.
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      UiEvent event;
      event.kind = UiEvent::Kind::kCloseRequest;
      Deliver(event);
    }
  });
}

void LinuxUiLoop::RegisterHidDeviceNotices() {
  if (notices_ || !makeNotices_) return;
  notices_ = makeNotices_();
  // A source without a descriptor is kept, so no later call makes another, but it is never
  // watched.
  if (!notices_ || notices_->Fd() < 0) return;
  Add(notices_->Fd(), [this] {
    for (const DeviceNotice& notice : notices_->Take()) {
      UiEvent event;
      event.kind = UiEvent::Kind::kDeviceChange;
      event.eventCode = notice.eventCode;
      event.deviceType = notice.deviceType;
      Deliver(event);
    }
  });
}

bool LinuxUiLoop::OpenWindow(std::string_view title, WindowHandler handler) {
  // Reopening a title first destroys the old server, which unlinks its socket before the new one
  // binds.
  CloseWindow(title);
  std::unique_ptr<WindowServer> window = WindowServer::Open(windowFolder_, title);
  if (!window) return false;
  WindowServer* server = window.get();
  // The raw pointer stays valid because CloseWindow removes this watch before the server is
  // destroyed.
  Add(server->Fd(), [server, handler = std::move(handler)] { server->ServeOne(handler); });
  windows_[std::string(title)] = std::move(window);
  return true;
}

void LinuxUiLoop::CloseWindow(std::string_view title) {
  const auto found = windows_.find(std::string(title));
  if (found == windows_.end()) return;
  Remove(found->second->Fd());
  windows_.erase(found);
}

bool LinuxUiLoop::OpenClosingWindow(std::string_view title) {
  return OpenWindow(title, [this](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == kCloseMessage) {
      UiEvent event;
      event.kind = UiEvent::Kind::kCloseRequest;
      Deliver(event);
    }
    // Every message gets 0, and only kCloseMessage becomes a close request.
    return 0;
  });
}

bool LinuxUiLoop::SetTimer(uint32_t id, uint32_t periodMs) {
  // For a known id this rearms the same timerfd with the new period.
  if (const auto found = timers_.find(id); found != timers_.end()) return Arm(found->second, periodMs);
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return false;
  if (!Arm(timer, periodMs)) {
    ::close(timer);
    return false;
  }
  timers_[id] = timer;
  // Periods that came due while the thread was busy give one event.
  Add(timer, [this, id, timer] {
    if (!Drain(timer)) return;
    UiEvent event;
    event.kind = UiEvent::Kind::kTimer;
    event.timerId = id;
    Deliver(event);
  });
  return true;
}

void LinuxUiLoop::KillTimer(uint32_t id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  // The descriptor leaves epoll before it is closed.
  Remove(found->second);
  ::close(found->second);
  timers_.erase(found);
}

void LinuxUiLoop::Run(UiHandler handler) {
  handler_ = std::move(handler);
  // A Quit made before Run is not lost: the eventfd stays readable, so the first wait returns at
  // once.
  quit_ = false;
  constexpr int kBatch = 16;
  epoll_event events[kBatch];
  while (!quit_) {
    const int ready = ::epoll_wait(epoll_, events, kBatch, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // Once quit_ is set, the rest of the batch is skipped. Level-triggered readiness reports those
    // descriptors again in a later Run.
    for (int i = 0; i < ready && !quit_; ++i) {
      // A handler earlier in this batch may have removed (and closed) it.
      const auto found = watches_.find(events[i].data.fd);
      if (found == watches_.end()) continue;
      // This copy keeps the Watch alive while a callback removes its own descriptor, for example
      // by KillTimer.
      const std::shared_ptr<Watch> watch = found->second;
      watch->onReadable();
    }
  }
  quit_ = false;
  // Nobody serves the windows once the loop has ended: they go, so that a
  // sender finds no window instead of waiting for ever.
  while (!windows_.empty()) CloseWindow(windows_.begin()->first);
}

void LinuxUiLoop::Quit() {
  const uint64_t one = 1;
  // Writes add to the counter, so several Quit calls before the loop wakes are drained together.
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace wb::platform::linuxos
