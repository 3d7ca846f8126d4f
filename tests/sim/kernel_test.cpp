/*
 * Exercises the simulation kernel: threads that sleep and wait on virtual time, events with
 * timeouts, periodic timers, seeded randomness, deadlock reporting, ending a process, and teardown
 * while threads are blocked. Each test creates a Kernel and a SimProcess, starts threads or
 * schedules callbacks, runs to completion or to a given virtual time, and then checks the trace,
 * the clock or values the threads captured. Wake-up times are compared exactly, as whole virtual
 * milliseconds.
 */
#include "sim/kernel/kernel.h"

#include <gtest/gtest.h>

#include "sim/kernel/sim_event.h"

namespace wb::sim {
namespace {

// Flattens the trace into pairs of time and "who: what", where who is the process and thread, as
// in "p/b".
std::vector<std::pair<VirtualTime, std::string>> Timeline(const Kernel& kernel) {
  std::vector<std::pair<VirtualTime, std::string>> out;
  for (const TraceEntry& e : kernel.TraceLog()) out.emplace_back(e.time, e.who + ": " + e.what);
  return out;
}

TEST(Kernel, SleepsOnSeveralThreadsInterleaveInTimeOrder) {
  Kernel kernel;
  SimProcess& process = kernel.CreateProcess("p");
  auto sleeper = [&kernel](uint32_t step, int count) {
    return [&kernel, step, count] {
      for (int i = 0; i < count; ++i) {
        kernel.Sleep(step);
        kernel.Trace("woke");
      }
    };
  };
  // a wakes at 30, 60 and 90 and b at 20, 40 and 60; at the tie at 60, a is traced before b.
  kernel.StartThread(process, "a", sleeper(30, 3));
  kernel.StartThread(process, "b", sleeper(20, 3));
  kernel.RunToCompletion();

  const std::vector<std::pair<VirtualTime, std::string>> expected{
      {20, "p/b: woke"}, {30, "p/a: woke"}, {40, "p/b: woke"}, {60, "p/a: woke"}, {60, "p/b: woke"}, {90, "p/a: woke"},
  };
  EXPECT_EQ(Timeline(kernel), expected);
  // The clock stops at the last wake-up, 90.
  EXPECT_EQ(kernel.Now(), 90u);
}

// One timed-wait scenario: when the event is set (if ever), the wait's timeout, and the expected
// result and wake time.
struct TimedWaitCase {
  const char* name;
  std::optional<VirtualTime> signalAt;
  uint32_t timeoutMs;
  bool expectSignalled;
  VirtualTime expectWokeAt;
};
// Names each case by its name in gtest output instead of dumping its bytes.
void PrintTo(const TimedWaitCase& c, std::ostream* out) { *out << c.name; }

class TimedWait : public ::testing::TestWithParam<TimedWaitCase> {};

TEST_P(TimedWait, WakesOnSignalOrTimeoutAtTheExactVirtualTime) {
  const TimedWaitCase& c = GetParam();
  Kernel kernel;
  // Auto-reset and initially clear, so only a Set can end the wait early.
  SimEvent event(kernel, /*manualReset=*/false, /*initiallySet=*/false);
  SimProcess& process = kernel.CreateProcess("p");
  std::optional<bool> signalled;
  VirtualTime wokeAt = 0;
  kernel.StartThread(process, "waiter", [&] {
    signalled = event.Wait(c.timeoutMs);
    wokeAt = kernel.Now();
  });
  // The Set comes from a scheduled kernel callback at signalAt, not from another thread.
  if (c.signalAt) kernel.Schedule(*c.signalAt, [&] { event.Set(); });
  // Running to 1000 covers every case; the infinite wait signalled at 700 must end within it.
  kernel.RunUntil(1000);

  ASSERT_TRUE(signalled.has_value());
  EXPECT_EQ(*signalled, c.expectSignalled);
  EXPECT_EQ(wokeAt, c.expectWokeAt);
}

// In signal_after_timeout the wait gives up unsignalled at 100, so the Set at 150 finds no waiter;
// 0xFFFFFFFF is the timeout of the wait with no limit.
INSTANTIATE_TEST_SUITE_P(Kernel, TimedWait,
                         ::testing::Values(TimedWaitCase{"signal_before_timeout", 40, 100, true, 40},
                                           TimedWaitCase{"timeout_without_signal", std::nullopt, 100, false, 100},
                                           TimedWaitCase{"signal_after_timeout", 150, 100, false, 100},
                                           TimedWaitCase{"infinite_wait_signalled", 700, 0xFFFFFFFFu, true, 700}),
                         [](const auto& info) { return info.param.name; });

TEST(Kernel, AutoResetEventReleasesOneWaiterManualResetReleasesAll) {
  // Three threads wait up to 500 on one event that is set once at 10: auto-reset must release
  // exactly one of them, while manual-reset releases all three.
  for (const bool manual : {false, true}) {
    Kernel kernel;
    SimEvent event(kernel, manual, false);
    SimProcess& process = kernel.CreateProcess("p");
    int released = 0;
    for (const char* name : {"a", "b", "c"}) {
      kernel.StartThread(process, name, [&] { released += event.Wait(500) ? 1 : 0; });
    }
    kernel.Schedule(10, [&] { event.Set(); });
    kernel.RunToCompletion();
    EXPECT_EQ(released, manual ? 3 : 1) << (manual ? "manual" : "auto");
  }
}

TEST(Kernel, PeriodicTimerFiresEveryPeriod) {
  Kernel kernel;
  std::vector<VirtualTime> fired;
  // The first firing is at 15 and then every 15 after it; RunUntil(50) stops before the firing at
  // 60.
  kernel.SchedulePeriodic(15, 15, [&] { fired.push_back(kernel.Now()); });
  kernel.RunUntil(50);
  EXPECT_EQ(fired, (std::vector<VirtualTime>{15, 30, 45}));
}

// A little world with seeded random delays: two runs with one seed must give
// the same trace; another seed gives another.
std::vector<TraceEntry> RandomScenario(uint64_t seed) {
  // The delays are drawn from the kernel's seeded generator before any thread runs, each between 1
  // and 50.
  Kernel kernel(seed);
  SimEvent ping(kernel, false, false);
  SimProcess& process = kernel.CreateProcess("p");
  std::vector<uint32_t> delays;
  for (int i = 0; i < 20; ++i) delays.push_back(1 + static_cast<uint32_t>(kernel.Random()() % 50));
  kernel.StartThread(process, "producer", [&] {
    for (uint32_t delay : delays) {
      kernel.Sleep(delay);
      kernel.Trace("ping");
      ping.Set();
    }
  });
  // The consumer goes quiet at the first wait of 30 that no ping ends, and with delays of 1 to 50
  // where that happens depends on the seed.
  kernel.StartThread(process, "consumer", [&] {
    while (ping.Wait(30)) kernel.Trace("pong");
    kernel.Trace("quiet");
  });
  kernel.RunToCompletion();
  return kernel.TraceLog();
}

TEST(Kernel, SameSeedGivesTheSameTrace) {
  const auto first = RandomScenario(7);
  EXPECT_EQ(first, RandomScenario(7));
  // A different seed must give a different trace.
  EXPECT_NE(first, RandomScenario(8));
}

TEST(Kernel, DeadlockIsReportedInsteadOfHanging) {
  Kernel kernel;
  // Manual-reset and never set: the only thread waits forever, and the kernel must throw a
  // DeadlockError naming "stuck/waiter" instead of running on.
  SimEvent never(kernel, true, false);
  SimProcess& process = kernel.CreateProcess("stuck");
  kernel.StartThread(process, "waiter", [&] { never.Wait(0xFFFFFFFFu); });
  try {
    kernel.RunToCompletion();
    FAIL() << "no deadlock reported";
  } catch (const DeadlockError& error) {
    EXPECT_NE(std::string(error.what()).find("stuck/waiter"), std::string::npos) << error.what();
  }
}

TEST(Kernel, EndingAProcessStopsItsThreadsButNotTheOthers) {
  Kernel kernel;
  SimProcess& driver = kernel.CreateProcess("driver");
  SimProcess& other = kernel.CreateProcess("other");
  bool released = false;
  int otherTicks = 0;
  bool reachedAfterExit = false;
  // The end hook must run when driver ends, here through EndProcess.
  kernel.OnProcessEnd(driver, [&] { released = true; });
  kernel.StartThread(driver, "reader", [&] {
    // reader never finishes on its own, so only ending its process stops it.
    for (;;) kernel.Sleep(10);
  });
  kernel.StartThread(driver, "worker", [&] {
    kernel.Sleep(55);
    // EndProcess called from one of the process's own threads stops that thread as well, so the
    // line after it must never run.
    kernel.EndProcess(driver, 0);
    reachedAfterExit = true;
  });
  kernel.StartThread(other, "ticker", [&] {
    for (int i = 0; i < 10; ++i) {
      kernel.Sleep(20);
      ++otherTicks;
    }
  });
  kernel.RunToCompletion();

  EXPECT_TRUE(driver.HasEnded());
  EXPECT_EQ(driver.ExitCode(), 0);
  EXPECT_TRUE(released);
  EXPECT_FALSE(reachedAfterExit);
  EXPECT_EQ(otherTicks, 10);
  // other ticks ten times, every 20, so the run ends at 200 although driver ended at 55.
  EXPECT_EQ(kernel.Now(), 200u);
}

TEST(Kernel, AFailureInASimulatedThreadReachesTheTest) {
  Kernel kernel;
  SimProcess& process = kernel.CreateProcess("p");
  kernel.StartThread(process, "t", [&] {
    kernel.Sleep(5);
    throw std::runtime_error("boom");
  });
  // The exception thrown inside the simulated thread must come out of RunToCompletion on the
  // test's thread.
  EXPECT_THROW(kernel.RunToCompletion(), std::runtime_error);
}

TEST(Kernel, ThreadsLeftBlockedAreStoppedWhenTheKernelGoes) {
  auto kernel = std::make_unique<Kernel>();
  SimProcess& process = kernel->CreateProcess("p");
  Kernel& k = *kernel;
  // The thread unwinds from its sleep: what it holds on its stack is released.
  bool unwound = false;
  // Sets the flag from its destructor, which runs only if the thread's stack is unwound.
  struct SetOnUnwind {
    bool& flag;
    ~SetOnUnwind() { flag = true; }
  };
  kernel->StartThread(process, "t", [&k, &unwound] {
    SetOnUnwind guard{unwound};
    k.Sleep(60'000);
  });
  // At 100 the thread is still inside its 60 000 sleep.
  kernel->RunUntil(100);
  ASSERT_FALSE(unwound);
  kernel.reset();  // must join without hanging
  EXPECT_TRUE(unwound);
}

}  // namespace
}  // namespace wb::sim
