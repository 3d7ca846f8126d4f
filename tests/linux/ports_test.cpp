// The Linux ports that meet the kernel here: ptys through termios, Unix
// sockets as windows, POSIX shared memory, flock, timerfd and epoll, /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/linux/linux_basic_ports.h"
#include "platform/linux/linux_names.h"
#include "platform/linux/linux_os.h"
#include "platform/linux/linux_processes.h"
#include "platform/linux/linux_screen.h"
#include "platform/linux/linux_serial_ports.h"
#include "platform/linux/linux_shared_memory.h"
#include "platform/linux/linux_ui_loop.h"
#include "platform/linux/linux_windows.h"
#include "tests/linux/temp_folder.h"

namespace wb::platform::linuxos {
namespace {

namespace fs = std::filesystem;
using tests::TempFolder;
using SteadyClock = std::chrono::steady_clock;

// ---- names ------------------------------------------------------------------

TEST(LinuxNames, ProgramPathsTravelInTheCoresFormAndBack) {
  struct Case {
    const char* posix;
    const char* port;
  };
  // Each pair must map both ways: slashes become backslashes, and the listed lowercase program
  // names gain their capitalised ".exe" form, while other names such as "HW.txt" or "zelvohid-old"
  // keep their spelling and a relative name is unchanged.
  for (const Case& c : {Case{"/usr/lib/zelvo/zelvohid", "\\usr\\lib\\zelvo\\ZelvoHID.exe"},
                        Case{"/usr/lib/zelvo/zelvocom", "\\usr\\lib\\zelvo\\ZelvoCom.exe"},
                        Case{"/opt/z/zelvo", "\\opt\\z\\Zelvo.exe"}, Case{"/opt/z/HW.txt", "\\opt\\z\\HW.txt"},
                        Case{"/usr/bin/zelvohid-old", "\\usr\\bin\\zelvohid-old"}, Case{"config.txt", "config.txt"}}) {
    EXPECT_EQ(PortPathOf(c.posix), c.port);
    EXPECT_EQ(PosixPathOf(c.port), c.posix);
  }
  // Windows compares file names without case.
  EXPECT_EQ(PosixPathOf("\\x\\ZELVOHID.EXE"), "/x/zelvohid");
}

TEST(LinuxNames, ComNumbersNameNodesInTheirFixedOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> node;
  };
  // Numbers map in fixed blocks: com1 to com8 give ttyUSB0 to 7, com9 to com12 give ttyACM0 to 3,
  // com13 to com29 give ttyS0 to 16. For example com12 is 12 - 9 = 3, so ttyACM3; com0, com30,
  // trailing junk and a name without the "//./" prefix give no node.
  for (const Case& c : {Case{"//./com1", "/d/ttyUSB0"}, Case{"//./com8", "/d/ttyUSB7"}, Case{"//./com9", "/d/ttyACM0"},
                        Case{"//./com12", "/d/ttyACM3"}, Case{"//./com13", "/d/ttyS0"}, Case{"//./com29", "/d/ttyS16"},
                        Case{"//./com30", std::nullopt}, Case{"//./com0", std::nullopt},
                        Case{"//./com1x", std::nullopt}, Case{"COM1", std::nullopt}}) {
    EXPECT_EQ(ComPortDevice(c.name, "/d"), c.node) << c.name;
  }
}

TEST(LinuxNames, SessionObjectsAreNamedAfterTheirRuntimeFolder) {
  // The runtime folder's slashes become dots after a fixed leading prefix, and the object name
  // follows, so each runtime folder gets its own names.
  EXPECT_EQ(SessionObjectName("/run/user/1000", "ScwMapFile"), "/zelvo.run.user.1000.ScwMapFile");
}

TEST(LinuxDiagnostics, SupervisorLinesInGbkBecomeUtf8) {
  EXPECT_EQ(GbkToUtf8("\xC6\xF4\xB6\xAF ZelvoHID.exe"), "启动 ZelvoHID.exe");
  // Plain ASCII passes through unchanged.
  EXPECT_EQ(GbkToUtf8("plain"), "plain");
  EXPECT_EQ(GbkToUtf8("\xFF\xFF"), "\xFF\xFF");  // no GBK: left as it was
}

// Surrounding whitespace is accepted, but a space instead of "x", a zero dimension or trailing
// text yields no size.
TEST(LinuxScreen, ConfiguredSizeTakesOnlyWidthByHeight) {
  EXPECT_EQ(ParseScreenSize(" 1280x800\n")->width, 1280);
  EXPECT_EQ(ParseScreenSize("1280x800")->height, 800);
  EXPECT_FALSE(ParseScreenSize("1280 800"));
  EXPECT_FALSE(ParseScreenSize("0x800"));
  EXPECT_FALSE(ParseScreenSize("1280x800 extra"));
}

// ---- serial ports on a pty ---------------------------------------------------

class PtySerial : public ::testing::Test {
 protected:
  // Opens a pty pair and links its slave into the scratch folder as ttyUSB1, which the com table
  // names COM2, so the port code opens it like a real device.
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    fs::create_symlink(name, dev_ / "ttyUSB1");  // COM2
  }
  // A test that closes the master sets it to -1 so it is not closed twice.
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  // Each call builds a new ports object over the same folder and opens a separate port.
  std::unique_ptr<SerialPort> OpenCom2() { return TermiosSerialPorts(dev_.Path()).Open("//./com2"); }
  // Bytes written to the master arrive at the slave as if sent by the board; a short write fails
  // the test.
  void FromBoard(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  TempFolder dev_;
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtySerial, OpensExclusivelyInRawModeAt38400) {
  // com1 maps to ttyUSB0, which has no link here, so the open fails.
  EXPECT_EQ(TermiosSerialPorts(dev_.Path()).Open("//./com1"), nullptr);  // no ttyUSB0
  std::unique_ptr<SerialPort> port = OpenCom2();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(OpenCom2(), nullptr) << "a port another program holds does not open";
  ASSERT_TRUE(port->ReadState());
  ASSERT_TRUE(port->ApplyLineSettings(SerialLineSettings{}));
  // The settings are read back from the slave side: the defaults must give 38400 baud, 8 data
  // bits, one stop bit, no parity, no hardware flow control, and non-canonical input without echo.
  termios state{};
  ASSERT_EQ(::tcgetattr(slave_, &state), 0);
  EXPECT_EQ(::cfgetospeed(&state), B38400);
  EXPECT_EQ(state.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(state.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
  EXPECT_EQ(state.c_lflag & (ICANON | ECHO), 0u);
  // Releasing the port gives up its exclusive hold.
  port.reset();
  EXPECT_NE(OpenCom2(), nullptr) << "closed, it opens again";
}

TEST_F(PtySerial, ReadsEndAsTheirTimeoutsSay) {
  std::unique_ptr<SerialPort> port = OpenCom2();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->ApplyLineSettings(SerialLineSettings{}));
  uint8_t buffer[32] = {};
  constexpr uint32_t kMax = SerialTimeouts::kMaxDword;

  // Probe time-outs: what is there at once, else the first byte within 25 ms.
  ASSERT_TRUE(port->SetTimeouts({kMax, kMax, 25, 1, 1}));
  FromBoard("abc");
  // The pause lets all three bytes reach the slave before the read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 3);
  // With nothing waiting, the read gives 0 after the short wait rather than failing.
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);

  // Working time-outs: a read of n bytes waits for all of them, across gaps
  // shorter than the interval.
  ASSERT_TRUE(port->SetTimeouts({200, 5, 200, 2, 200}));
  // The board sends two bytes, pauses 50 ms, then sends three; the five-byte read must collect all
  // of them.
  std::thread board([this] {
    FromBoard("12");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FromBoard("345");
  });
  EXPECT_EQ(port->Read(buffer, 5), 5);
  board.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "12345");

  // A short answer ends the read once the interval passed after it.
  FromBoard("xy");
  const auto before = SteadyClock::now();
  EXPECT_EQ(port->Read(buffer, 10), 2);
  // The 190 ms bound leaves 10 ms of slack below the 200 ms set above.
  EXPECT_GE(SteadyClock::now() - before, std::chrono::milliseconds(190));

  // Writes reach the board.
  const uint8_t hold[2] = {'p', 'p'};
  EXPECT_EQ(port->Write(hold, 2), 2);
  char got[2] = {};
  // What the port writes comes out of the master.
  EXPECT_EQ(::read(master_, got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "pp");
}

TEST_F(PtySerial, ALineWhoseOtherEndClosedFailsItsReads) {
  std::unique_ptr<SerialPort> port = OpenCom2();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->SetTimeouts({200, 5, 200, 2, 200}));
  ::close(master_);
  master_ = -1;
  uint8_t buffer[4];
  EXPECT_EQ(port->Read(buffer, 1), -1);
}

// ---- windows -----------------------------------------------------------------

TEST(SocketWindows, SendReachesTheNamedWindowAndReturnsItsAnswer) {
  TempFolder folder;
  SocketWindows windows(folder.Path());
  // Before a server opens the name, the look-up finds nothing.
  EXPECT_EQ(windows.FindByTitle("SCWCAL_WINDOW"), kNoWindow);

  std::unique_ptr<WindowServer> server = WindowServer::Open(folder.Path(), "SCWCAL_WINDOW");
  ASSERT_NE(server, nullptr);
  const WindowId window = windows.FindByTitle("SCWCAL_WINDOW");
  ASSERT_NE(window, kNoWindow);
  // Looking the same title up again gives the same id.
  EXPECT_EQ(windows.FindByTitle("SCWCAL_WINDOW"), window);

  std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> received;
  std::thread owner([&] {
    // The look-up above left one sender that sent nothing; then the message.
    while (received.empty()) {
      // The handler's return value, 77, is what Send returns to the sender.
      server->ServeOne([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        received.emplace_back(message, wParam, lParam);
        return 77;
      });
    }
  });
  EXPECT_EQ(windows.Send(window, 3034, 512, -384), 77);
  owner.join();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::make_tuple(3034u, uintptr_t{512}, intptr_t{-384}));

  server.reset();
  // Once the server is gone, Send gives 0, and the title, like one with a path part, is found no
  // more.
  EXPECT_EQ(windows.Send(window, 16, 0, 0), 0) << "the window is gone";
  EXPECT_EQ(windows.FindByTitle("SCWCAL_WINDOW"), kNoWindow);
  EXPECT_EQ(windows.FindByTitle("../x"), kNoWindow);
}

// A socket file bound and closed without unlinking stays on disk with no listener; the look-up
// must not count it, and Open must take the name over.
TEST(SocketWindows, ASocketLeftByAnEndedProgramIsNoWindow) {
  TempFolder folder;
  // Bound and closed without unlinking, as after _exit.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / "ZelvoMarlet").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_EQ(SocketWindows(folder.Path()).FindByTitle("ZelvoMarlet"), kNoWindow);
  EXPECT_NE(WindowServer::Open(folder.Path(), "ZelvoMarlet"), nullptr) << "a new owner takes the name over";
}

// ---- shared memory and locks ---------------------------------------------------

TEST(PosixSharedMemory, OneBlockSeenThroughTwoViewsOfItsSession) {
  TempFolder runtime;
  TempFolder other;
  PosixSharedMemory memory(runtime.Path());
  // Before Create, the name has no mapping at all.
  EXPECT_EQ(memory.OpenExisting("ScwMapFile", 0x4000).outcome, OpenedBlock::Outcome::kNoMapping);
  const std::span<std::byte> created = memory.Create("ScwMapFile", 0x4000, 0);
  ASSERT_EQ(created.size(), 0x4000u);
  EXPECT_EQ(created[0x78], std::byte{0}) << "a new block is zero-filled";
  created[0x78] = std::byte{9};

  // A second object over the same runtime folder reaches the same block and sees the byte written
  // through the first view.
  const OpenedBlock opened = PosixSharedMemory(runtime.Path()).OpenExisting("ScwMapFile", 0x4000);
  ASSERT_EQ(opened.outcome, OpenedBlock::Outcome::kMapped);
  EXPECT_EQ(opened.view[0x78], std::byte{9});
  EXPECT_EQ(memory.Create("ScwMapFile", 0x4000, 0)[0x78], std::byte{9}) << "Create opens an existing block";
  EXPECT_EQ(PosixSharedMemory(other.Path()).OpenExisting("ScwMapFile", 0x4000).outcome,
            OpenedBlock::Outcome::kNoMapping)
      << "another session has its own";
  // The block exists but is only 0x4000 bytes long, so a 0x8000 view is refused with kNoView
  // rather than kNoMapping.
  EXPECT_EQ(memory.OpenExisting("ScwMapFile", 0x8000).outcome, OpenedBlock::Outcome::kNoView)
      << "a view past the block's end would fault";
  EXPECT_TRUE(memory.Remove("ScwMapFile"));
  EXPECT_EQ(memory.OpenExisting("ScwMapFile", 0x4000).outcome, OpenedBlock::Outcome::kNoMapping);
}

TEST(FlockInstanceLock, ASecondHolderIsRefusedUntilTheFirstEnds) {
  TempFolder folder;
  auto first = std::make_unique<FlockInstanceLock>(folder.Path());
  EXPECT_TRUE(first->AcquireSingleInstance("Zelvo"));
  // A second lock object on the same name is refused while the first lives; a different name is
  // independent.
  EXPECT_FALSE(FlockInstanceLock(folder.Path()).AcquireSingleInstance("Zelvo"));
  EXPECT_TRUE(FlockInstanceLock(folder.Path()).AcquireSingleInstance("ZelvoHID"));
  // A child process holding it: released when the child ends.
  const pid_t child = ::fork();
  // The child asks for the name the parent still holds; it exits 1 if it got it and 0 if refused,
  // and the parent expects the refusal.
  if (child == 0) ::_exit(FlockInstanceLock(folder.Path()).AcquireSingleInstance("Zelvo") ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- the user-interface loop -----------------------------------------------------

TEST(LinuxUiLoop, TimersClosingWindowAndQuit) {
  TempFolder folder;
  LinuxUiLoop loop(folder.Path());
  // Timer 1 ticks every 10 ms; timer 2 is set to 30 s, so it must never fire in this test, which
  // the check on timerId confirms.
  ASSERT_TRUE(loop.OpenClosingWindow("ZelvoMarlet"));
  ASSERT_TRUE(loop.SetTimer(1, 10));
  ASSERT_TRUE(loop.SetTimer(2, 30000));
  int ticks = 0;
  bool closed = false;
  std::thread sender;
  // Run dispatches events to the callback on this thread until Quit is called.
  loop.Run([&](const UiEvent& event) {
    if (event.kind == UiEvent::Kind::kTimer) {
      EXPECT_EQ(event.timerId, 1u);
      if (++ticks == 3) {
        loop.KillTimer(1);
        // Send waits for the answer, and only this loop can serve it, so it runs on another
        // thread; the loop turns message 0x0010 into a close request.
        sender = std::thread([&folder] {
          SocketWindows windows(folder.Path());
          windows.Send(windows.FindByTitle("ZelvoMarlet"), 0x0010, 0, 0);
        });
      }
    }
    if (event.kind == UiEvent::Kind::kCloseRequest) {
      closed = true;
      loop.Quit();
    }
  });
  // The sender thread was started inside the callback and is joined only after Run returns.
  sender.join();
  // Exactly three ticks show that KillTimer stopped timer 1 before the close arrived.
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(closed);
  // Nobody serves it any more: a sender must find no window, not wait.
  EXPECT_EQ(SocketWindows(folder.Path()).FindByTitle("ZelvoMarlet"), kNoWindow);
}

TEST(LinuxOs, AReaderThatWentAwayDoesNotEndTheProgram) {
  // The test expects that once a LinuxOs exists, writing to a pipe with no reader fails with EPIPE
  // instead of ending the process.
  LinuxOs os("test");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  EXPECT_EQ(::write(ends[1], "x", 1), -1);  // EPIPE, no SIGPIPE
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
}

// Each call compares how far the two clocks moved since the previous call. With 10'000 to 11'000
// against 5'000 to 6'000, both moved 1 s; 2.5 s against 1 s leaves 1.5 s of drift and is no sleep;
// 60 s against 1 s is a sleep. Each call becomes the baseline for the next.
TEST(SleepDetector, ASleepIsAStepBetweenTheTwoClocks) {
  SleepDetector detector;
  EXPECT_FALSE(detector.SleptSince(10'000, 5'000));
  EXPECT_FALSE(detector.SleptSince(11'000, 6'000));  // both moved alike
  EXPECT_FALSE(detector.SleptSince(13'500, 7'000));  // 1.5 s of drift
  EXPECT_TRUE(detector.SleptSince(73'500, 8'000));   // a minute asleep
  EXPECT_FALSE(detector.SleptSince(74'500, 9'000));
}

// ---- processes ---------------------------------------------------------------------

TEST(ProcProcesses, FindsItsSessionsProgramsAndEndsThem) {
  TempFolder runtime;
  TempFolder programs;
  // A program named as a driver, in this session, and the same in another.
  fs::copy_file("/bin/sleep", programs / "zelvocom");
  // Forks a child that sets XDG_RUNTIME_DIR and execs the copy for 30 s; 127 marks an exec that
  // failed.
  const auto start = [&](const std::string& runtimeDir) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
      ::execl((programs / "zelvocom").c_str(), "zelvocom", "30", nullptr);
      ::_exit(127);
    }
    return child;
  };
  const pid_t ours = start(runtime.Path());
  const pid_t foreign = start("/run/elsewhere");
  // Gives both children time to exec so that /proc shows the new program.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  ProcProcesses processes(runtime.Path());
  const std::optional<std::vector<ProcessId>> ids = processes.ProcessIds(1u << 20);
  ASSERT_TRUE(ids);
  EXPECT_NE(std::find(ids->begin(), ids->end(), static_cast<ProcessId>(ours)), ids->end());
  const ModulePathQuery found = processes.FirstModulePath(static_cast<ProcessId>(ours));
  ASSERT_EQ(found.outcome, ModulePathQuery::Outcome::kFound);
  EXPECT_EQ(found.path, PortPathOf(programs.Path()) + "\\ZelvoCom.exe");
  // A process started with another runtime folder is outside this session and cannot be opened.
  EXPECT_EQ(processes.FirstModulePath(static_cast<ProcessId>(foreign)).outcome, ModulePathQuery::Outcome::kCannotOpen);
  // A capacity of 2 cuts the list to two ids.
  EXPECT_EQ(processes.ProcessIds(2)->size(), 2u) << "a list cut at its capacity";

  EXPECT_TRUE(processes.Terminate(static_cast<ProcessId>(ours)));
  int status = 0;
  ::waitpid(ours, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  ::kill(foreign, SIGKILL);
  ::waitpid(foreign, &status, 0);

  // A started program does not hold our standard output: a reader of it
  // sees its end when we are done.
  programs.Write("zelvo", "#!/bin/sh\nexec sleep 3\n");
  // The script must be executable for the launch to start it.
  fs::permissions(programs / "zelvo", fs::perms::owner_all);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_NONBLOCK), 0);
  // Standard output points at the pipe only while the program is launched, then is restored, so
  // the started shell is the only other possible holder of the write end.
  const int savedOutput = ::dup(STDOUT_FILENO);
  ::dup2(output[1], STDOUT_FILENO);
  ::close(output[1]);
  EXPECT_TRUE(processes.LaunchHidden(PortPathOf(programs / "zelvo")).started);
  ::dup2(savedOutput, STDOUT_FILENO);
  ::close(savedOutput);
  char byte = 0;
  // On the non-blocking pipe, 0 means end of file; -1 would mean a writer, such as the
  // still-sleeping child, held it open.
  EXPECT_EQ(::read(output[0], &byte, 1), 0) << "the pipe's writer is still open";
  ::close(output[0]);

  // A missing file is not started, and ENOENT comes back as the error code.
  const LaunchResult missing = processes.LaunchHidden(PortPathOf(programs / "zelvohid"));
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.errorCode, static_cast<uint32_t>(ENOENT));
}

}  // namespace
}  // namespace wb::platform::linuxos
