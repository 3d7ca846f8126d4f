#pragma once
// One program running on real threads and the real clock, inside the test's
// own process. Ending it (ProcessExit::Exit, or the test) wakes every thread
// of it that waits in a port: the wait throws ProcessEnded, the thread
// unwinds and finishes, and the test joins them all. The main thread unwinds
// last, so the program object on its stack outlives every other thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wb::platform::realtime {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Thrown out of a blocking port call in a thread whose process has ended.
struct ProcessEnded {};

class RealtimeProcess {
 public:
  explicit RealtimeProcess(std::string name) : name_(std::move(name)) {}
  ~RealtimeProcess();
  RealtimeProcess(const RealtimeProcess&) = delete;
  RealtimeProcess& operator=(const RealtimeProcess&) = delete;

  const std::string& Name() const { return name_; }

  // Runs `main` on the process's main thread; its return ends the process
  // with exit code 0, as returning from a program's entry does.
  void Start(std::function<void()> main);
  // A further thread; none starts once the process has ended.
  void StartThread(std::string name, std::function<void()> body);

  // Ends the process with this exit code (the first one given counts).
  void End(int exitCode);
  // Ends it from one of its own threads and unwinds the caller.
  [[noreturn]] void Exit(int exitCode);
  bool HasEnded() const;
  std::optional<int> ExitCode() const;
  // Ends the process if it still runs and waits for every thread of it.
  void EndAndJoin(int exitCode);
  // True when every thread finished within `timeout`.
  bool JoinFor(std::chrono::milliseconds timeout);

  // Waits on `wake` (under `lock`) until `ready` holds, returning true, or
  // until `deadline` passes, returning false. Throws ProcessEnded once the
  // process has ended. Whoever makes `ready` true notifies `wake`.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::optional<TimePoint> deadline,
                 const std::function<bool()>& ready);
  // A plain pause that the end of the process cuts short.
  void Sleep(std::chrono::milliseconds duration);

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* wake;
  };
  void Launch(std::string name, std::function<void()> body, bool isMain);
  // Waits for every thread to finish (no longer than `timeout`, if given) and joins them.
  bool Join(std::optional<std::chrono::milliseconds> timeout);
  [[noreturn]] void Unwind();

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::atomic<bool> ended_{false};  // read by waiters under their own mutex
  std::optional<int> exitCode_;
  std::vector<std::thread> threads_;
  std::thread::id mainThread_;
  size_t running_ = 0;        // threads that have not finished
  size_t runningOthers_ = 0;  // the same, without the main thread
  std::list<Waiter> waiters_;
};

}  // namespace wb::platform::realtime
