/*
 * Runs real OS threads one at a time under virtual time. A controller calls RunUntil,
 * RunUntilCondition or RunToCompletion, which repeat StepOnce; each step either dispatches the
 * front of ready_ and waits until that thread blocks or finishes, or moves now_ to the earliest
 * thread deadline or scheduled action and fires what is due. All state is shared under mutex_, and
 * current_ names the one simulated thread allowed to run; a thread gives its turn back through
 * HandOverTurn, which clears current_ and wakes the controller. Threads block on WaitQueues
 * through Wait and Sleep, and Notify or an expired deadline puts them back in ready_. Ending a
 * process marks its threads terminating and readies the blocked ones, and each throws
 * ThreadTerminated on its next turn so it unwinds and finishes.
 */
#include "sim/kernel/kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace wb::sim {
namespace {

// Thrown into the threads of an ended process so that they unwind from the
// kernel call they are blocked in. Deliberately not a std::exception, so that
// no product code can swallow it by accident.
struct ThreadTerminated {};

// A thread that runs this long in real time without entering the kernel is
// spinning; a hung test helps nobody, so stop loudly.
constexpr auto kRunawayLimit = std::chrono::seconds(120);

}  // namespace

// The kernel's record of one simulated thread, read and written while mutex_ is held; state goes
// from ready to running, between blocked, ready and running, and finally to finished.
class SimThread {
 public:
  enum class State { kReady, kRunning, kBlocked, kFinished };

  SimThread(std::string name, SimProcess& process) : name(std::move(name)), process(&process) {}

  std::string name;
  SimProcess* process;
  std::thread os;
  // Set by the thread itself on its first turn; Self finds the caller by matching it.
  std::thread::id osId;
  State state = State::kReady;
  std::condition_variable wake;
  // Virtual time at which a blocked thread is readied with no waker; empty means it waits with no
  // time-out.
  std::optional<VirtualTime> deadline;
  // Orders threads whose deadlines expire in the same step, so they are readied in the order they
  // began to wait.
  uint64_t deadlineSequence = 0;
  // The queues passed to Wait, in order; Notify reports the notifying queue's index in this list.
  std::vector<WaitQueue*> waitingOn;
  // Index in waitingOn of the queue that woke the thread; empty after a time-out or a forced wake.
  std::optional<size_t> wokenBy;
  bool terminating = false;  // its process ended: unwind at the next kernel call
  bool unwinding = false;    // unwinding now: kernel calls no longer block
};

// --- WaitQueue ------------------------------------------------------------

WaitQueue::~WaitQueue() {
  // Readies every waiter as a time-out; MakeReady removes each waiter from all its queues, this
  // one included, which is what ends the loop.
  std::lock_guard lock(kernel_.mutex_);
  while (!waiters_.empty()) kernel_.MakeReady(*waiters_.front(), std::nullopt);
}

// Wakes the front waiter, or all of them, first come, first served. Each waiter learns this
// queue's position in its own list: a thread waiting on {a, b} and woken by b gets 1. MakeReady
// drops the waiter from this queue, which moves the loop on. Returns the number woken.
size_t WaitQueue::Notify(bool one) {
  std::lock_guard lock(kernel_.mutex_);
  size_t woken = 0;
  while (!waiters_.empty()) {
    SimThread& waiter = *waiters_.front();
    const auto position = std::find(waiter.waitingOn.begin(), waiter.waitingOn.end(), this);
    kernel_.MakeReady(waiter, static_cast<size_t>(position - waiter.waitingOn.begin()));
    ++woken;
    if (one) break;
  }
  return woken;
}

bool WaitQueue::HasWaiters() const {
  std::lock_guard lock(kernel_.mutex_);
  return !waiters_.empty();
}

// --- Kernel: set-up and tear-down -------------------------------------------

Kernel::Kernel(uint64_t seed) : seed_(seed), random_(seed) {}

Kernel::~Kernel() {
  Shutdown();
  for (auto& thread : threads_) {
    if (thread->os.joinable()) thread->os.join();
  }
}

void Kernel::Shutdown() {
  Lock lock(mutex_);
  // Shutdown and Reap dispatch threads and wait for them, so they must be called from outside any
  // simulated thread.
  if (Self()) throw std::logic_error("Shutdown called from a simulated thread");
  // Ends each process with exit code -1, then lets its threads unwind.
  for (auto& process : processes_) EndProcessLocked(lock, *process, -1);
  UnwindTerminating(lock);
}

void Kernel::Reap(SimProcess& process) {
  Lock lock(mutex_);
  if (Self()) throw std::logic_error("Reap called from a simulated thread");
  EndProcessLocked(lock, process, -1);
  UnwindTerminating(lock);
}

// Dispatches the threads of ended processes, which unwind and finish.
void Kernel::UnwindTerminating(Lock& lock) {
  // Searches ready_ again each round, because an unwinding thread can ready others. Only
  // terminating threads are picked, so threads of processes still alive get no turn here.
  for (;;) {
    auto found = std::find_if(ready_.begin(), ready_.end(), [](SimThread* t) { return t->terminating; });
    if (found == ready_.end()) return;
    SimThread* thread = *found;
    ready_.erase(found);
    Dispatch(lock, *thread);
    ForgetFinished();
  }
}

// A finished thread has set its state under the lock and only returns after
// releasing it, so joining it here never waits on the kernel.
void Kernel::ForgetFinished() {
  std::erase_if(threads_, [](const std::unique_ptr<SimThread>& thread) {
    if (thread->state != SimThread::State::kFinished) return false;
    if (thread->os.joinable()) thread->os.join();
    return true;
  });
}

VirtualTime Kernel::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

// Callers hold mutex_. Finished records are skipped, so a record that has not yet been forgotten
// is never taken for the caller.
SimThread* Kernel::Self() const {
  const auto id = std::this_thread::get_id();
  for (const auto& thread : threads_) {
    if (thread->osId == id && thread->state != SimThread::State::kFinished) return thread.get();
  }
  return nullptr;
}

SimProcess* Kernel::CurrentProcess() const {
  std::lock_guard lock(mutex_);
  SimThread* self = Self();
  return self ? self->process : nullptr;
}

bool Kernel::InSimulatedThread() const {
  std::lock_guard lock(mutex_);
  return Self() != nullptr;
}

std::string Kernel::CurrentName() const {
  std::lock_guard lock(mutex_);
  SimThread* self = Self();
  return self ? self->process->Name() + "/" + self->name : "kernel";
}

// --- processes and threads ---------------------------------------------------

SimProcess& Kernel::CreateProcess(std::string name) {
  std::lock_guard lock(mutex_);
  processes_.push_back(std::unique_ptr<SimProcess>(new SimProcess(std::move(name), nextProcessId_)));
  nextProcessId_ += 4;
  return *processes_.back();
}

void Kernel::OnProcessEnd(SimProcess& process, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  process.onEnd_.push_back(std::move(action));
}

void Kernel::StartThread(SimProcess& process, std::string name, std::function<void()> body) {
  std::lock_guard lock(mutex_);
  // A thread started for an ended process is dropped and its body never runs.
  if (process.ended_) return;
  threads_.push_back(std::make_unique<SimThread>(std::move(name), process));
  SimThread& thread = *threads_.back();
  // Queued as ready before its OS thread exists; it runs only when dispatched, because ThreadMain
  // first waits for current_ to name it.
  ready_.push_back(&thread);
  thread.os = std::thread([this, &thread, body = std::move(body)]() mutable { ThreadMain(thread, std::move(body)); });
}

void Kernel::ThreadMain(SimThread& self, std::function<void()> body) {
  {
    Lock lock(mutex_);
    self.osId = std::this_thread::get_id();
    self.wake.wait(lock, [&] { return current_ == &self; });
  }
  // A thread whose process ended before its first turn skips its body.
  if (!self.terminating) {
    try {
      body();
    } catch (const ThreadTerminated&) {
      // The process ended; the thread is done.
    } catch (...) {
      // Only the first failure is kept; StepOnce rethrows it to the controller at its next step.
      std::lock_guard lock(mutex_);
      if (!threadFailure_) threadFailure_ = std::current_exception();
    }
  }
  // What the body captured is released on this thread's own turn.
  body = nullptr;
  // Setting kFinished and clearing current_ ends the controller's Dispatch; the lock is released
  // only when this function returns, which ForgetFinished relies on when it joins.
  Lock lock(mutex_);
  self.state = SimThread::State::kFinished;
  current_ = nullptr;
  controllerWake_.notify_all();
}

// A thread that ends its own process unwinds at once through ThreadTerminated; any other caller
// just returns.
void Kernel::EndProcess(SimProcess& process, int exitCode) {
  Lock lock(mutex_);
  SimThread* self = Self();
  EndProcessLocked(lock, process, exitCode);
  if (self && self->process == &process) {
    self->unwinding = true;
    throw ThreadTerminated{};
  }
}

// A second end of the same process keeps the first exit code and runs no actions.
void Kernel::EndProcessLocked(Lock& lock, SimProcess& process, int exitCode) {
  if (process.ended_) return;
  process.ended_ = true;
  process.exitCode_ = exitCode;
  trace_.push_back({now_, process.Name(), "exit code " + std::to_string(exitCode)});
  SimThread* self = Self();
  for (auto& thread : threads_) {
    if (thread->process != &process || thread->state == SimThread::State::kFinished) continue;
    thread->terminating = true;
    // Blocked threads are readied with no waker so they get a turn, on which HandOverTurn throws.
    if (thread->state == SimThread::State::kBlocked && thread.get() != self) MakeReady(*thread, std::nullopt);
  }
  // The end actions are moved out and run once, with mutex_ released, so they may call back into
  // the kernel.
  auto onEnd = std::move(process.onEnd_);
  process.onEnd_.clear();
  lock.unlock();
  for (auto& action : onEnd) action();
  lock.lock();
}

// --- blocking ------------------------------------------------------------------

void Kernel::MakeReady(SimThread& thread, std::optional<size_t> wokenBy) {
  // Cancels every wait and any deadline. Only a blocked thread is queued, so a ready or running
  // thread is never queued twice.
  RemoveFromWaits(thread);
  thread.deadline.reset();
  thread.wokenBy = wokenBy;
  if (thread.state == SimThread::State::kBlocked) {
    thread.state = SimThread::State::kReady;
    ready_.push_back(&thread);
  }
}

void Kernel::RemoveFromWaits(SimThread& thread) {
  for (WaitQueue* queue : thread.waitingOn) queue->waiters_.remove(&thread);
  thread.waitingOn.clear();
}

void Kernel::BlockCurrent(Lock& lock, SimThread& self) {
  if (self.unwinding) {
    // Destructors running during unwinding must not wait: report a time-out.
    RemoveFromWaits(self);
    self.deadline.reset();
    self.wokenBy.reset();
    return;
  }
  // The thread comes back only after MakeReady has queued it and it has been dispatched.
  self.state = SimThread::State::kBlocked;
  HandOverTurn(lock, self);
}

// Clearing current_ lets the controller's Dispatch return; the thread then sleeps until it is
// dispatched again. A terminating thread throws on resuming and is unwinding from then on, so its
// later kernel calls do not block.
void Kernel::HandOverTurn(Lock& lock, SimThread& self) {
  current_ = nullptr;
  controllerWake_.notify_all();
  self.wake.wait(lock, [&] { return current_ == &self; });
  self.state = SimThread::State::kRunning;
  if (self.terminating) {
    self.unwinding = true;
    throw ThreadTerminated{};
  }
}

void Kernel::Sleep(uint32_t ms) {
  Lock lock(mutex_);
  SimThread* self = Self();
  if (!self) throw std::logic_error("Sleep called outside a simulated thread");
  if (ms == 0) {
    // Sleep(0) gives the other ready threads their turn.
    if (self->unwinding) return;
    // Queued at the back of ready_, so every thread already ready runs first.
    self->state = SimThread::State::kReady;
    ready_.push_back(self);
    HandOverTurn(lock, *self);
    return;
  }
  // With now_ at 100, Sleep(30) sets deadline 130; the thread is readied when StepOnce moves time
  // to 130.
  self->deadline = now_ + ms;
  self->deadlineSequence = nextSequence_++;
  BlockCurrent(lock, *self);
}

std::optional<size_t> Kernel::Wait(const std::vector<WaitQueue*>& queues, std::optional<VirtualTime> deadline) {
  Lock lock(mutex_);
  SimThread* self = Self();
  if (!self) throw std::logic_error("Wait called outside a simulated thread");
  // A deadline already reached returns at once as a time-out, keeping the turn.
  if (deadline && *deadline <= now_) return std::nullopt;
  for (WaitQueue* queue : queues) queue->waiters_.push_back(self);
  self->waitingOn = queues;
  self->deadline = deadline;
  self->deadlineSequence = nextSequence_++;
  self->wokenBy.reset();
  BlockCurrent(lock, *self);
  // The index of the notifying queue, or empty for a time-out, a forced wake or an unwinding
  // thread.
  return self->wokenBy;
}

// --- scheduled actions -----------------------------------------------------------

Kernel::ActionId Kernel::Schedule(VirtualTime at, std::function<void()> action) {
  return SchedulePeriodic(at, 0, std::move(action));
}

Kernel::ActionId Kernel::SchedulePeriodic(VirtualTime firstAt, VirtualTime period, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  // An action is never scheduled in the past, because firstAt is raised to now_; period 0 means it
  // fires once.
  ScheduledAction scheduled{std::max(firstAt, now_), nextSequence_++, nextActionId_++, period, std::move(action)};
  const ActionId id = scheduled.id;
  InsertAction(std::move(scheduled));
  return id;
}

// Keeps the actions in (time, sequence) order: equal times fire first come, first served.
void Kernel::InsertAction(ScheduledAction action) {
  const auto position = std::upper_bound(actions_.begin(), actions_.end(), action, [](const auto& a, const auto& b) {
    return a.at != b.at ? a.at < b.at : a.sequence < b.sequence;
  });
  actions_.insert(position, std::move(action));
}

void Kernel::Cancel(ActionId id) {
  std::lock_guard lock(mutex_);
  // Unknown ids, and one-shot actions that have already fired, match nothing.
  std::erase_if(actions_, [id](const ScheduledAction& a) { return a.id == id; });
}

// --- running -----------------------------------------------------------------

void Kernel::Dispatch(Lock& lock, SimThread& thread) {
  // Hands the turn to the thread and holds the controller until the thread clears current_ by
  // blocking, yielding or finishing.
  current_ = &thread;
  thread.state = SimThread::State::kRunning;
  thread.wake.notify_all();
  while (current_ != nullptr) {
    // A turn that lasts kRunawayLimit in real time aborts the whole process and prints the seed.
    if (controllerWake_.wait_for(lock, kRunawayLimit) == std::cv_status::timeout && current_ != nullptr) {
      std::fprintf(stderr, "simulation: thread %s/%s ran %llds without blocking (seed %llu)\n",
                   thread.process->Name().c_str(), thread.name.c_str(), static_cast<long long>(kRunawayLimit.count()),
                   static_cast<unsigned long long>(seed_));
      std::abort();
    }
  }
}

void Kernel::FireDue(Lock& lock) {
  // Fires each action due by now_ in order, without the lock. A periodic action is reinserted with
  // its next time and a fresh sequence before it runs, so it can cancel itself by its id.
  while (!actions_.empty() && actions_.front().at <= now_) {
    ScheduledAction due = std::move(actions_.front());
    actions_.erase(actions_.begin());
    // Copied, because due may be moved into actions_ just below.
    std::function<void()> action = due.action;
    if (due.period > 0) {
      due.at += due.period;
      due.sequence = nextSequence_++;
      InsertAction(std::move(due));
    }
    lock.unlock();
    action();
    lock.lock();
  }
  // After the actions have run, blocked threads whose deadline has passed are readied in
  // deadlineSequence order, as time-outs.
  std::vector<SimThread*> expired;
  for (auto& thread : threads_) {
    if (thread->state == SimThread::State::kBlocked && thread->deadline && *thread->deadline <= now_) {
      expired.push_back(thread.get());
    }
  }
  std::sort(expired.begin(), expired.end(),
            [](const SimThread* a, const SimThread* b) { return a->deadlineSequence < b->deadlineSequence; });
  for (SimThread* thread : expired) MakeReady(*thread, std::nullopt);
}

void Kernel::ThrowIfThreadFailed(Lock&) {
  if (threadFailure_) {
    auto failure = threadFailure_;
    threadFailure_ = nullptr;
    std::rethrow_exception(failure);
  }
}

// Runs the front ready thread if there is one; otherwise moves time to the earliest thread
// deadline or first action and fires what is due. Returns false when nothing more can happen by
// until.
bool Kernel::StepOnce(Lock& lock, VirtualTime until, StopRule stop) {
  ThrowIfThreadFailed(lock);
  if (!ready_.empty()) {
    SimThread* thread = ready_.front();
    ready_.pop_front();
    Dispatch(lock, *thread);
    if (thread->state == SimThread::State::kFinished) ForgetFinished();
    return true;
  }
  bool anyAlive = false;
  std::optional<VirtualTime> next;
  for (auto& thread : threads_) {
    if (thread->state == SimThread::State::kFinished) continue;
    anyAlive = true;
    if (thread->deadline && (!next || *thread->deadline < *next)) next = thread->deadline;
  }
  // With no thread left, only one-shot actions can still start one;
  // periodic ones alone would run for ever.
  const bool oneShotPending =
      std::any_of(actions_.begin(), actions_.end(), [](const ScheduledAction& a) { return a.period == 0; });
  // RunToCompletion stops here once every thread has finished and only periodic actions remain.
  if (stop == StopRule::kAlsoWhenNoThreadLeft && !anyAlive && !oneShotPending) return false;
  if (!actions_.empty() && (!next || actions_.front().at < *next)) next = actions_.front().at;
  if (!next) {
    // Live threads with no deadline, and no action pending, can never wake; ReportDeadlock throws
    // DeadlockError.
    if (anyAlive) ReportDeadlock(lock);
    return false;
  }
  // Time never passes until; the next event is left for a later run.
  if (*next > until) return false;
  // With now_ at 200, a deadline at 250 and a first action at 300, now_ becomes 250.
  now_ = std::max(now_, *next);
  FireDue(lock);
  return true;
}

void Kernel::ReportDeadlock(Lock&) {
  std::ostringstream message;
  message << "simulation deadlock at " << now_ << " ms (seed " << seed_ << "): every thread waits for ever:";
  for (auto& thread : threads_) {
    if (thread->state != SimThread::State::kFinished) message << ' ' << thread->process->Name() << '/' << thread->name;
  }
  throw DeadlockError(message.str());
}

// After the last step, the clock is set to until even if nothing was due then.
void Kernel::RunUntil(VirtualTime until) {
  Lock lock(mutex_);
  while (StepOnce(lock, until, StopRule::kAtLimit)) {
  }
  if (now_ < until) now_ = until;
}

// The condition is evaluated without the lock, before each step and once more at the limit, so it
// may call kernel methods that lock, such as Now.
bool Kernel::RunUntilCondition(const std::function<bool()>& condition, VirtualTime limit) {
  Lock lock(mutex_);
  for (;;) {
    lock.unlock();
    const bool held = condition();
    lock.lock();
    if (held) return true;
    if (!StepOnce(lock, limit, StopRule::kAtLimit)) break;
  }
  if (now_ < limit) now_ = limit;
  lock.unlock();
  return condition();
}

void Kernel::RunToCompletion() {
  Lock lock(mutex_);
  // With UINT64_MAX as the limit, the run ends only when no thread and no one-shot action is left,
  // or on a deadlock.
  while (StepOnce(lock, UINT64_MAX, StopRule::kAlsoWhenNoThreadLeft)) {
  }
}

// --- counters ---------------------------------------------------------------------

std::map<std::string, size_t> Kernel::LiveThreadsByProcess() const {
  // Lists every process that has not ended, with 0 when it has no live thread.
  std::lock_guard lock(mutex_);
  std::map<std::string, size_t> live;
  for (const auto& process : processes_) {
    if (!process->ended_) live.try_emplace(process->Name(), 0);
  }
  for (const auto& thread : threads_) {
    if (thread->state != SimThread::State::kFinished && !thread->process->ended_) ++live[thread->process->Name()];
  }
  return live;
}

size_t Kernel::LiveProcesses() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(processes_.begin(), processes_.end(), [](const auto& process) { return !process->ended_; }));
}

size_t Kernel::PendingActions() const {
  std::lock_guard lock(mutex_);
  return actions_.size();
}

// --- trace ---------------------------------------------------------------------

void Kernel::Trace(std::string what) {
  std::lock_guard lock(mutex_);
  SimThread* self = Self();
  trace_.push_back({now_, self ? self->process->Name() + "/" + self->name : "kernel", std::move(what)});
}

std::vector<TraceEntry> Kernel::TraceLog() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it while the simulation goes on.
  return trace_;
}

}  // namespace wb::sim
