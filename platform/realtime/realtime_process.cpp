#include "platform/realtime/realtime_process.h"

#include <pthread.h>

#include <algorithm>

#include "platform/realtime/hidden_from_race_detector.h"

namespace wb::platform::realtime {

RealtimeProcess::~RealtimeProcess() { EndAndJoin(-1); }

void RealtimeProcess::Start(std::function<void()> main) { Launch(name_ + " main", std::move(main), true); }

void RealtimeProcess::StartThread(std::string name, std::function<void()> body) {
  Launch(std::move(name), std::move(body), false);
}

void RealtimeProcess::Launch(std::string name, std::function<void()> body, bool isMain) {
  {
    HiddenFromRaceDetector hidden;
    std::lock_guard lock(mutex_);
    if (ended_.load()) return;
    ++running_;
    if (!isMain) ++runningOthers_;
  }
  // Creating the thread orders it after its creator, as CreateThread does.
  std::thread thread([this, name = std::move(name), body = std::move(body), isMain] {
    // The product's names label the thread in traces and in /proc (15 characters at most).
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    if (isMain) {
      HiddenFromRaceDetector hidden;
      std::lock_guard lock(mutex_);
      mainThread_ = std::this_thread::get_id();
    }
    try {
      body();
      // Returning from a program's entry ends the whole program.
      if (isMain) End(0);
    } catch (const ProcessEnded&) {
    }
    // Seen by the detector: the main thread unwinds after this.
    std::lock_guard finishing(mutex_);
    --running_;
    if (!isMain) --runningOthers_;
    finished_.notify_all();
  });
  HiddenFromRaceDetector hidden;
  std::lock_guard lock(mutex_);
  threads_.push_back(std::move(thread));
}

void RealtimeProcess::End(int exitCode) {
  std::lock_guard lock(mutex_);
  if (ended_.load()) return;
  exitCode_ = exitCode;
  ended_.store(true);
  // Each waiter checks `ended_` under its own mutex before it sleeps, so
  // taking that mutex here means none can miss the wake-up. The waits were
  // registered out of the detector's sight, and so are these wake-ups.
  {
    HiddenFromRaceDetector hidden;
    for (const Waiter& waiter : waiters_) {
      std::lock_guard waking(*waiter.mutex);
      waiter.wake->notify_all();
    }
  }
  finished_.notify_all();
}

void RealtimeProcess::Exit(int exitCode) {
  End(exitCode);
  Unwind();
}

// The main thread holds the program object on its stack: it unwinds only
// after every other thread of the process has finished.
void RealtimeProcess::Unwind() {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() == mainThread_) finished_.wait(lock, [this] { return runningOthers_ == 0; });
  throw ProcessEnded{};
}

bool RealtimeProcess::HasEnded() const { return ended_.load(); }

std::optional<int> RealtimeProcess::ExitCode() const {
  std::lock_guard lock(mutex_);
  return exitCode_;
}

bool RealtimeProcess::JoinFor(std::chrono::milliseconds timeout) { return Join(timeout); }

void RealtimeProcess::EndAndJoin(int exitCode) {
  End(exitCode);
  Join(std::nullopt);
}

bool RealtimeProcess::Join(std::optional<std::chrono::milliseconds> timeout) {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    const auto allFinished = [this] { return running_ == 0; };
    if (!timeout) {
      finished_.wait(lock, allFinished);
    } else if (!finished_.wait_for(lock, *timeout, allFinished)) {
      return false;
    }
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
  return true;
}

bool RealtimeProcess::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                std::optional<TimePoint> deadline, const std::function<bool()>& ready) {
  // The process's mutex is always taken before a waiter's, never inside it.
  lock.unlock();
  std::list<Waiter>::iterator registration;
  {
    HiddenFromRaceDetector hidden;
    std::lock_guard guard(mutex_);
    registration = waiters_.insert(waiters_.end(), Waiter{lock.mutex(), &wake});
  }
  lock.lock();
  bool ended = false;
  bool result = false;
  for (;;) {
    // A thread of an ended process unwinds at its next wait, ready or not.
    ended = ended_.load();
    if (ended) break;
    if (ready()) {
      result = true;
      break;
    }
    if (!deadline) {
      wake.wait(lock);
    } else if (wake.wait_until(lock, *deadline) == std::cv_status::timeout) {
      result = ready();
      break;
    }
  }
  lock.unlock();
  {
    HiddenFromRaceDetector hidden;
    std::lock_guard guard(mutex_);
    waiters_.erase(registration);
  }
  if (ended) Unwind();
  lock.lock();
  return result;
}

// A mutex of its own for each pause, so sleeping threads share nothing.
void RealtimeProcess::Sleep(std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable wake;
  std::unique_lock lock(mutex);
  WaitUntil(lock, wake, SteadyClock::now() + duration, [] { return false; });
}

}  // namespace wb::platform::realtime
