// The standalone receiver on a pseudo-terminal, driven from Linux in real
// time. The one real-time test of the suite: short, with generous time-outs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/receiver/serial_framing.h"
#include "tools/receiver_model/tool_options.h"
#include "tests/support/read_for.h"

// Declared for posix_spawn, so the tool inherits the test's environment.
extern char** environ;

namespace wb::receiver {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Fixes the helper's container type to Bytes for every read in this file.
Bytes ReadFor(int fd, int ms, size_t enough = SIZE_MAX) { return wb::testing::ReadFor<Bytes>(fd, ms, enough); }

class ReceiverTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id makes the pty and log paths differ between test processes sharing the temp
    // directory.
    const std::string base = ::testing::TempDir() + "receiver-model-" + std::to_string(getpid());
    link_ = base + ".tty";
    log_ = base + ".log";
    std::vector<std::string> args = {RECEIVER_MODEL_PATH, "--pty-link", link_, "--type", "52", "--log", log_};
    std::vector<char*> argv;
    // posix_spawn wants mutable char pointers; args stays alive until the spawn has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns 0 on success, so any error code fails the setup.
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // The tool creates the pty link only after it has started, so its path is polled for up to two
    // seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (access(link_.c_str(), F_OK) != 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // reads from blocking when nothing has arrived.
    fd_ = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd_, 0) << "no pty at " << link_;
    termios raw{};
    ASSERT_EQ(tcgetattr(fd_, &raw), 0);
    // Raw mode passes every byte through unchanged, with no echo, line buffering or character
    // translation.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &raw), 0);
  }

  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      // SIGTERM must end the tool normally: exit status 0 and the pty link removed.
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_NE(access(link_.c_str(), F_OK), 0) << "the link goes with the tool";
    }
  }

  // The whole command must go out in one write on the non-blocking descriptor.
  void Send(const std::string& text) { ASSERT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size())); }

  std::string link_, log_;
  pid_t pid_ = 0;
  int fd_ = -1;
};

TEST_F(ReceiverTool, StreamsOnRunFallsSilentOnHoldAndAnswersTheType) {
  EXPECT_TRUE(ReadFor(fd_, 100).empty()) << "held at start";

  Send("r");
  // 300 ms of streaming must yield at least ten whole frames with no byte outside a frame.
  const Bytes stream = ReadFor(fd_, 300);
  EXPECT_GE(stream.size(), 10u);
  serial::FrameReader reader;
  EXPECT_GE(reader.Feed(stream.data(), stream.size()).size(), 10u);
  EXPECT_EQ(reader.SkippedBytes(), 0u);

  Send("pp");
  // Bytes the tool had already sent before the hold are drained first, so the silence check sees
  // only later output.
  ReadFor(fd_, 100);  // what was on its way
  EXPECT_TRUE(ReadFor(fd_, 300).empty()) << "silence after hold";

  Send("T");
  // Type 52 was chosen on the command line; the read ends after four bytes or one second.
  EXPECT_EQ(ReadFor(fd_, 1000, 4), (Bytes{0x52, 0x10, 0xAD, 0xEF}));

  // Closing the link before the log is read; fd_ is reset so TearDown doesn't close it a second
  // time.
  close(fd_);
  fd_ = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the log catches up
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // Each logged command shows its code in hex followed by the letter, 0x72 being ASCII 'r'.
  for (const char* command : {"0x72 r", "0x70 p", "0x54 T"}) {
    EXPECT_NE(log.find(command), std::string::npos) << command << " missing in:\n" << log;
  }
}

// Each refused command line must yield no options and exactly the expected message.
TEST(ReceiverToolOptions, BadCommandLinesAreRefused) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--type", "41"}, "--pty-link PATH is required"},
      {{"--pty-link", "x", "--type", "1FF"}, "cannot use --type 1FF"},
      {{"--pty-link", "x", "--rate", "0"}, "cannot use --rate 0"},
      {{"--pty-link", "x", "--camera", "fisheye"}, "cannot use --camera fisheye"},
      {{"--pty-link", "x", "--fault", "melt"}, "unknown fault 'melt'"},
      {{"--pty-link", "x", "--type", "F0", "--sub-version", "20"},
       "type + version + sub-version must not exceed 255 in the sum form"},
      {{"--pty-link", "x", "--calibration-grid", "8,3,5"},
       "--calibration-grid takes NX,NY,SIDESPACE with 3..7 targets a side"},
      {{"--pty-link"}, "missing value after --pty-link"},
      {{"--pty-link", "x", "--usb-board", "USB\\VID_2246&PID_0001\\1"}, "--usb-board needs --loopback PORT"},
      {{"--pty-link", "x", "--control", "f"}, "--control needs --loopback PORT"},
      {{"--loopback", "0"}, "--loopback needs a --usb-board or a --pty-link"},
      {{"--loopback", "0", "--pty-link", "x", "--pty-link", "y"}, "--pty-link PATH may be given once"},
      {{"--loopback", "65536"}, "cannot use --loopback 65536"},
      {{"--loopback", "0", "--usb-board", "USB\\VID_22&PID_0001"}, "cannot use --usb-board USB\\VID_22&PID_0001"},
      {{"--loopback", "0", "--usb-board", "USB\\VID_2246&PID_0001\\a b"},
       "cannot use --usb-board USB\\VID_2246&PID_0001\\a b"},
  };
  for (const auto& [args, error] : cases) {
    const tool::ParsedOptions parsed = tool::ParseToolOptions(args);
    EXPECT_FALSE(parsed.options) << error;
    EXPECT_EQ(parsed.error, error);
  }
  // Type 30 with version 1 and sub-version 2 must come out in the sum form, the 4,3,5 grid gives
  // calibration byte 2 = 13, and a plain "garbage" sets the between-frames flag rather than adding
  // a per-command fault.
  const tool::ParsedOptions good = tool::ParseToolOptions({"--pty-link",
                                                           "x",
                                                           "--type",
                                                           "30",
                                                           "--version",
                                                           "1",
                                                           "--sub-version",
                                                           "2",
                                                           "--calibration-grid",
                                                           "4,3,5",
                                                           "--fault",
                                                           "garbage",
                                                           "--fault",
                                                           "garbage:d@1-3",
                                                           "--fault",
                                                           "unplug-on:e@2",
                                                           "--rate",
                                                           "200",
                                                           "--camera",
                                                           "beyond-grid"});
  ASSERT_TRUE(good.options) << good.error;
  EXPECT_EQ(good.options->board.type.form, link::TypeReplyForm::kSum);
  EXPECT_EQ(good.options->board.calibration[2], 13);
  EXPECT_TRUE(good.options->board.faults.garbageBetweenFrames);
  // Faults at chosen arrivals of a command, in the order given.
  const std::vector<CommandFault>& atCommands = good.options->board.faults.commandFaults;
  // Only the two faults that name a command become command faults, kept in the order they were
  // given.
  ASSERT_EQ(atCommands.size(), 2u);
  EXPECT_EQ(atCommands[0].kind, CommandFault::Kind::kGarbage);
  EXPECT_EQ(atCommands[0].command, 'd');
  EXPECT_EQ(atCommands[0].lastArrival, 3u);
  EXPECT_EQ(atCommands[1].kind, CommandFault::Kind::kUnplug);
  EXPECT_EQ(atCommands[1].firstArrival, 2u);
  EXPECT_EQ(atCommands[1].lastArrival, 2u);
  EXPECT_EQ(good.options->board.sampleRateHz, 200);
  // With a pty link the board expects the 646-byte outline frame.
  EXPECT_EQ(good.options->board.outlineFrameBytes, 646u);
  ASSERT_TRUE(good.options->board.camera);
  EXPECT_EQ(good.options->board.camera->sensorHeight, 768) << "the camera that sees beyond the grid";

  // The second argument stands for the environment value read when --loopback is "env".
  const tool::ParsedOptions loopback = tool::ParseToolOptions(
      {"--usb-board", "USB\\VID_10C4&PID_0001\\7", "--loopback", "env", "--pty-link", "x"}, "47999");
  ASSERT_TRUE(loopback.options) << loopback.error;
  EXPECT_EQ(loopback.options->loopbackPort, 47999);
  // Two boards take part: the USB board and the pty link, listed second as a serial board.
  ASSERT_EQ(loopback.options->loopbackBoards.size(), 2u);
  EXPECT_EQ(loopback.options->loopbackBoards[1].kind, tool::LoopbackBoardOption::Kind::kSerial);
}

}  // namespace
}  // namespace wb::receiver
