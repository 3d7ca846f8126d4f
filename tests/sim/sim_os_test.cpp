/*
 * Checks the simulated operating system: a SimMachine over a seeded Kernel, with no HID devices
 * and no serial ports, on which SimOs instances run program lambdas as simulated processes. Each
 * program receives an Os whose members are the services it calls: shared memory, clock, UI loop,
 * instance lock, windows, sound, pointer and process exit. The tests cover named shared memory
 * that lives while any holder remains, timer ticks merged while busy, termination from outside
 * releasing what a process held, single-instance locks, the machine's journal, and window messages
 * addressed by title.
 */
#include "platform/sim/sim_os.h"

#include <gtest/gtest.h>

#include "shared/shared_block.h"

namespace wb::platform::sim {
namespace {

class SimulatedMachine : public ::testing::Test {
 protected:
  // Seed 11 fixes the kernel's random choices so that runs repeat.
  Kernel kernel{11};
  EmptyHidBus hidBus;
  NoSerialPorts serialPorts;
  SimMachine machine{kernel, hidBus, serialPorts};
};

TEST_F(SimulatedMachine, ProcessesShareANamedBlockUntilTheLastHolderEnds) {
  SimOs creator(machine, "tray", "C:\\suite\\Velmora.exe");
  SimOs opener(machine, "driver", "C:\\suite\\ZelvoHID.exe");
  int32_t seenByDriver = 0;
  creator.Start([](Os& os) {
    // The tray creates the block and writes the running status, which the driver opens at 50 and
    // reads back as the raw value 9.
    auto memory = os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection);
    shared::SharedBlock(memory).SetPreMode(shared::PreMode::kRunning);
    os.clock.Sleep(100);
    os.processExit.Exit(0);
  });
  opener.Start([&](Os& os) {
    os.clock.Sleep(50);
    auto memory = os.sharedMemory.Open(shared::kBlockName, shared::kBlockSize);
    ASSERT_EQ(memory.size(), shared::kBlockSize);
    seenByDriver = shared::SharedBlock(memory).PreModeValue();
    os.clock.Sleep(200);
    os.processExit.Exit(0);
  });

  // At 150 the creator has already exited at 100, but the opener holds the block until it exits at
  // 250.
  kernel.RunUntil(150);
  EXPECT_EQ(seenByDriver, 9);
  EXPECT_TRUE(creator.process().HasEnded());
  EXPECT_TRUE(machine.SharedMemoryExists(shared::kBlockName)) << "the driver still holds it";
  kernel.RunToCompletion();
  EXPECT_FALSE(machine.SharedMemoryExists(shared::kBlockName));
}

TEST_F(SimulatedMachine, ATimerDueSeveralTimesWhileTheThreadIsBusyGivesOneEvent) {
  SimOs program(machine, "program", "C:\\suite\\Zelvo.exe");
  std::vector<VirtualTime> ticks;
  program.Start([&](Os& os) {
    os.uiLoop.SetTimer(1, 1000);
    os.uiLoop.Run([&](const UiEvent&) {
      ticks.push_back(kernel.Now());
      if (ticks.size() == 1) os.clock.Sleep(3'500);  // due at 2000, 3000 and 4000 meanwhile
      if (ticks.size() == 3) os.uiLoop.Quit();
    });
  });
  kernel.RunUntil(10'000);
  // The ticks due during the sleep arrive as one at 4500, and the next tick follows a full period
  // later at 5500, not at 5000.
  EXPECT_EQ(ticks, (std::vector<VirtualTime>{1'000, 4'500, 5'500}));
}

TEST_F(SimulatedMachine, AProgramEndedFromOutsideReleasesWhatItHeld) {
  // Registers a program for this path so StartProgram can launch it; the program takes the
  // instance lock, the block and a window, then stays in its loop.
  machine.InstallProgram("C:\\suite\\ZelvoHID.exe", [](Os& os) {
    os.instanceLock.AcquireSingleInstance("ZelvoHID");
    os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection);
    os.uiLoop.OpenClosingWindow("driver window");
    os.uiLoop.SetTimer(1, 1000);
    os.uiLoop.Run([](const UiEvent&) {});
  });
  const SimMachine::Started started = machine.StartProgram("C:\\suite\\ZelvoHID.exe");
  ASSERT_NE(started.os, nullptr);
  // Lets the program run its set-up before the test looks for it.
  kernel.RunFor(10);
  const ProcessId id = started.os->process().Id();
  EXPECT_EQ(machine.FirstModulePath(id).path, "C:\\suite\\ZelvoHID.exe");
  ASSERT_NE(machine.FindWindow("driver window"), kNoWindow);

  // After termination and a further 10, everything the process held must be gone: window, block,
  // running entry and process id, and the instance lock must be free for a new copy.
  EXPECT_TRUE(machine.TerminateProcess(id, 0));
  kernel.RunFor(10);
  EXPECT_EQ(started.os->process().ExitCode(), 0);
  EXPECT_EQ(machine.FindWindow("driver window"), kNoWindow);
  EXPECT_FALSE(machine.SharedMemoryExists(shared::kBlockName));
  EXPECT_EQ(machine.RunningProgram("C:\\suite\\ZelvoHID.exe"), nullptr);
  const auto ids = machine.ProcessIds(100);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(std::find(ids->begin(), ids->end(), id), ids->end());
  SimOs next(machine, "next", "C:\\suite\\ZelvoHID.exe");
  bool acquired = false;
  next.Start([&](Os& os) { acquired = os.instanceLock.AcquireSingleInstance("ZelvoHID"); });
  kernel.RunFor(1);
  EXPECT_TRUE(acquired);
  EXPECT_EQ(machine.StartProgram("C:\\suite\\missing.exe").errorCode, 2u) << "ERROR_FILE_NOT_FOUND";
}

TEST_F(SimulatedMachine, ASecondInstanceSeesTheMutexUntilTheFirstEnds) {
  SimOs first(machine, "first", "C:\\suite\\ZelvoHID.exe");
  first.Start([](Os& os) {
    EXPECT_TRUE(os.instanceLock.AcquireSingleInstance("ZelvoHID"));
    os.clock.Sleep(1000);
    os.processExit.Exit(0);
  });
  std::vector<bool> secondAcquired;
  std::vector<std::unique_ptr<SimOs>> seconds;
  // One second instance starts at 500, while first still holds the lock until it exits at 1000,
  // and another at 1500; only the later one gets it.
  for (VirtualTime at : {500u, 1500u}) {
    kernel.Schedule(at, [&] {
      seconds.push_back(std::make_unique<SimOs>(machine, "second", "C:\\suite\\ZelvoHID.exe"));
      seconds.back()->Start(
          [&](Os& os) { secondAcquired.push_back(os.instanceLock.AcquireSingleInstance("ZelvoHID")); });
    });
  }
  kernel.RunToCompletion();
  EXPECT_EQ(secondAcquired, (std::vector<bool>{false, true}));
}

TEST_F(SimulatedMachine, BeepsTakeTheirTimeAndEverythingIsJournalled) {
  SimOs driver(machine, "driver", "C:\\suite\\ZelvoHID.exe");
  driver.Start([](Os& os) {
    // Beep holds the caller for its 200 duration, so the debug line is stamped 200.
    os.sound.Beep(800, 200);
    os.diagnostics.DebugLine("after beep");
    os.pointer.MouseEvent(kMouseMove | kMouseAbsolute, 100, 200);
    os.processExit.Exit(0);
  });
  kernel.RunToCompletion();

  const auto entries = machine.journal().Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, JournalEntry::Kind::kBeep);
  EXPECT_EQ(entries[0].time, 0u);
  EXPECT_EQ(entries[1].text, "after beep");
  EXPECT_EQ(entries[1].time, 200u);
  // For a mouse event the journal keeps the flags in field a.
  EXPECT_EQ(entries[2].a, kMouseMove | kMouseAbsolute);
  EXPECT_EQ(driver.process().ExitCode(), 0);
}

TEST_F(SimulatedMachine, MessagesReachAWindowFoundByTitle) {
  SimOs tray(machine, "tray", "C:\\suite\\Velmora.exe");
  SimOs driver(machine, "driver", "C:\\suite\\ZelvoHID.exe");
  std::vector<std::pair<uintptr_t, intptr_t>> received;
  // The tray's window handler records the two parameters of every calibration report message.
  machine.CreateWindow(tray.process(), "SCWCAL_WINDOW", [&](uint32_t message, uintptr_t w, intptr_t l) -> intptr_t {
    if (message == shared::kCalibrationReportMessage) received.emplace_back(w, l);
    return 0;
  });
  driver.Start([](Os& os) {
    const WindowId window = os.windows.FindByTitle("SCWCAL_WINDOW");
    os.windows.Send(window, shared::kCalibrationReportMessage, shared::kCalRunStarted, 0);
    os.windows.Send(window, shared::kCalibrationReportMessage, 102, 76);
    EXPECT_EQ(os.windows.FindByTitle("nothing"), kNoWindow);
  });
  kernel.RunToCompletion();
  // kCalRunStarted arrives as w = 4, and the second report keeps its 102 and 76.
  EXPECT_EQ(received, (std::vector<std::pair<uintptr_t, intptr_t>>{{4, 0}, {102, 76}}));
}

}  // namespace
}  // namespace wb::platform::sim
