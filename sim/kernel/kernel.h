#pragma once
// A deterministic simulation kernel.
//
// The product's threads are real threads, but the kernel lets exactly one of
// them run at a time. A thread runs until it blocks in the kernel (sleep,
// timed wait, blocking read); then the next ready thread runs, in first-come
// order. Virtual time advances only when every simulated thread is blocked,
// straight to the earliest deadline or scheduled action. So a test runs
// minutes of device time in milliseconds, the same scenario always gives the
// same trace, and a test can assert the virtual time at which things happen.
//
// Several simulated processes can live in one kernel. Ending a process stops
// its threads (they unwind from their current kernel call), records its exit
// code and releases its named objects, while the test goes on.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wb::sim {

using VirtualTime = uint64_t;  // milliseconds since the simulation started

// All simulated threads are blocked and nothing can ever wake them.
class DeadlockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Kernel;
class SimThread;

// A simulated process: a name, threads, named objects, an exit code.
class SimProcess {
 public:
  const std::string& Name() const { return name_; }
  bool HasEnded() const { return ended_; }
  std::optional<int> ExitCode() const { return exitCode_; }
  uint32_t Id() const { return id_; }

 private:
  friend class Kernel;
  SimProcess(std::string name, uint32_t id) : name_(std::move(name)), id_(id) {}

  std::string name_;
  uint32_t id_;
  bool ended_ = false;
  std::optional<int> exitCode_;
  std::vector<std::function<void()>> onEnd_;
};

// Threads block on wait queues. Notifying a queue makes its waiters ready;
// state (an event's signal, a buffer's bytes) lives with the queue's owner,
// which re-checks it when its waiter resumes.
class WaitQueue {
 public:
  explicit WaitQueue(Kernel& kernel) : kernel_(kernel) {}
  ~WaitQueue();
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // Wakes every waiter (or only the first when `one` is set); returns how
  // many woke. Callable from a simulated thread, a scheduled action, or the
  // test while the kernel is not running.
  size_t Notify(bool one = false);
  bool HasWaiters() const;

 private:
  friend class Kernel;
  Kernel& kernel_;
  std::list<SimThread*> waiters_;
};

struct TraceEntry {
  VirtualTime time;
  std::string who;
  std::string what;
  bool operator==(const TraceEntry&) const = default;
};

class Kernel {
 public:
  explicit Kernel(uint64_t seed = 1);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  VirtualTime Now() const;
  uint64_t Seed() const { return seed_; }
  // The one source of randomness in a simulation; a failing test prints the seed.
  std::mt19937_64& Random() { return random_; }

  // --- processes and threads -------------------------------------------
  SimProcess& CreateProcess(std::string name);
  // Ends the process: records the exit code, releases its named objects and
  // stops its threads. Called from one of its own threads, it does not return.
  void EndProcess(SimProcess& process, int exitCode);
  // Ends the process if it still runs and lets its threads unwind now, so
  // that whatever they reference may be destroyed afterwards. Test context only.
  void Reap(SimProcess& process);
  // Ends every process and unwinds every thread (the machine switches off).
  void Shutdown();
  // Runs `action` when the process ends (named objects register here).
  void OnProcessEnd(SimProcess& process, std::function<void()> action);
  // The thread starts at the current virtual time, after those already ready.
  void StartThread(SimProcess& process, std::string name, std::function<void()> body);
  // The process of the calling simulated thread; null on the test's thread.
  SimProcess* CurrentProcess() const;
  bool InSimulatedThread() const;

  // --- running ----------------------------------------------------------
  // Runs until virtual time `until`, or until no thread is alive and nothing
  // is scheduled. Throws DeadlockError when threads are blocked for ever.
  void RunUntil(VirtualTime until);
  void RunFor(VirtualTime duration) { RunUntil(Now() + duration); }
  // Runs until `condition` holds (checked whenever the running thread blocks
  // and after scheduled actions) or `limit` passes; returns whether it held.
  bool RunUntilCondition(const std::function<bool()>& condition, VirtualTime limit);
  // Runs until every thread has finished. Throws DeadlockError otherwise.
  void RunToCompletion();

  // --- scheduled actions (run on the kernel's own context; must not block)
  using ActionId = uint64_t;
  ActionId Schedule(VirtualTime at, std::function<void()> action);
  ActionId SchedulePeriodic(VirtualTime firstAt, VirtualTime period, std::function<void()> action);
  void Cancel(ActionId id);

  // --- blocking calls of simulated threads ------------------------------
  void Sleep(uint32_t ms);
  // Blocks on the queues until notified or until the deadline. Returns the
  // index of the queue that woke the thread, or nullopt on time-out.
  std::optional<size_t> Wait(const std::vector<WaitQueue*>& queues, std::optional<VirtualTime> deadline);

  // --- counters for long runs (read-only) -------------------------------------
  // Threads not yet finished, by the name of their living process.
  std::map<std::string, size_t> LiveThreadsByProcess() const;
  size_t LiveProcesses() const;
  size_t PendingActions() const;

  // --- trace --------------------------------------------------------------
  void Trace(std::string what);
  std::vector<TraceEntry> TraceLog() const;
  // Name of the running simulated thread as "process/thread", or "kernel".
  std::string CurrentName() const;

 private:
  friend class WaitQueue;
  struct ScheduledAction {
    VirtualTime at;
    uint64_t sequence;
    ActionId id;
    VirtualTime period;  // 0: one-shot
    std::function<void()> action;
  };

  using Lock = std::unique_lock<std::mutex>;

  void ThreadMain(SimThread& self, std::function<void()> body);
  void BlockCurrent(Lock& lock, SimThread& self);
  // Gives the turn back to the controller and waits to be dispatched again.
  void HandOverTurn(Lock& lock, SimThread& self);
  void InsertAction(ScheduledAction action);
  void MakeReady(SimThread& thread, std::optional<size_t> wokenBy);
  void RemoveFromWaits(SimThread& thread);
  void Dispatch(Lock& lock, SimThread& thread);
  // Whether a step ends the run once no thread is left (and no one-shot
  // action could start one), or only at the time limit.
  enum class StopRule { kAtLimit, kAlsoWhenNoThreadLeft };
  bool StepOnce(Lock& lock, VirtualTime until, StopRule stop);
  void FireDue(Lock& lock);
  void ThrowIfThreadFailed(Lock& lock);
  [[noreturn]] void ReportDeadlock(Lock& lock);
  void EndProcessLocked(Lock& lock, SimProcess& process, int exitCode);
  void UnwindTerminating(Lock& lock);
  // Joins and forgets the threads that have finished, so that a long run
  // does not keep every thread it ever started.
  void ForgetFinished();
  SimThread* Self() const;

  mutable std::mutex mutex_;
  std::condition_variable controllerWake_;
  uint64_t seed_;
  std::mt19937_64 random_;
  VirtualTime now_ = 0;
  uint64_t nextSequence_ = 0;
  ActionId nextActionId_ = 1;
  uint32_t nextProcessId_ = 100;

  std::vector<std::unique_ptr<SimProcess>> processes_;
  std::vector<std::unique_ptr<SimThread>> threads_;
  std::list<SimThread*> ready_;
  std::vector<ScheduledAction> actions_;  // kept sorted by (at, sequence)
  SimThread* current_ = nullptr;
  std::exception_ptr threadFailure_;
  std::vector<TraceEntry> trace_;
};

}  // namespace wb::sim
