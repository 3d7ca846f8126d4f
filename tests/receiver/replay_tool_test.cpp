// receiver-model --replay on a pseudo-terminal: the recorded board answers
// the type query as recorded and streams its first run from the run command.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "sim/receiver/replay.h"
#include "tests/support/read_for.h"
#include "tools/receiver_model/tool_options.h"

extern char** environ;

namespace wb::receiver {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the path of a named corpus entry's recording under the CORPUS_DIR compile definition; the
// test reads the same file it hands to the tool, so the expected bytes and the served bytes share
// one source.
std::string Corpus(const std::string& name) { return std::string(CORPUS_DIR) + "/" + name + "/recording.wbrec"; }

TEST(ReplayTool, ServesASerialRecordingOnThePty) {
  const std::string path = Corpus("writing-serial");
  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  const ReplayResult replay =
      ReplayOfBytes(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  ASSERT_TRUE(replay.replay) << replay.error;
  Bytes firstRun;  // what the board sends in the first 700 ms of its first run
  // Only emissions stamped before 700 ms of run 0 are gathered, so the comparison covers the
  // opening of the stream; runs.at(0) throws if the recording holds no run.
  for (const Emission& e : replay.replay->config.recorded->runs.at(0).emissions) {
    if (e.at < 700) firstRun.insert(firstRun.end(), e.bytes.begin(), e.bytes.end());
  }
  ASSERT_GE(firstRun.size(), 10u);

  // The link name carries this process's id, so two test processes running at once don't race for
  // one path.
  const std::string link = ::testing::TempDir() + "replay-" + std::to_string(getpid()) + ".tty";
  std::vector<std::string> args = {RECEIVER_MODEL_PATH, "--pty-link", link, "--replay", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The tool creates the link once its pty exists; the test polls every 5 ms for up to 2 s, and if
  // the link never appears the open below fails and the assertion names the path.
  while (access(link.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << "no pty at " << link;
  // Raw mode keeps the terminal line discipline from echoing or translating the binary bytes the
  // board sends.
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);

  ASSERT_EQ(write(fd, "T", 1), 1);
  // The type query 'T' must be answered with the recorded four bytes; ReadFor is given 300 and an
  // expected count of 4.
  EXPECT_EQ(wb::testing::ReadFor<Bytes>(fd, 300, 4), (Bytes{0x41, 0x10, 0xBE, 0xEF}));
  ASSERT_EQ(write(fd, "r", 1), 1);
  // 'r' starts the first recorded run; the 1500 window leaves room beyond the 700 ms of emissions
  // gathered above.
  const Bytes streamed = wb::testing::ReadFor<Bytes>(fd, 1500, firstRun.size());
  EXPECT_EQ(streamed, firstRun);

  close(fd);
  // The tool must end on SIGTERM with exit status 0, checked once waitpid has reaped it.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ReplayTool, AUsbRecordingNeedsTheLoopbackWire) {
  // Only option parsing is exercised; no process starts. A USB recording given with --pty-link is
  // refused with the quoted message.
  const tool::ParsedOptions parsed =
      tool::ParseToolOptions({"--pty-link", "/tmp/x", "--replay", Corpus("writing-usb")});
  EXPECT_FALSE(parsed.options);
  EXPECT_EQ(parsed.error, "a USB recording replays over --loopback PORT");
  // With --loopback the recording configures exactly one board, and its instance id is the one
  // asserted below.
  const tool::ParsedOptions loopback = tool::ParseToolOptions({"--loopback", "0", "--replay", Corpus("writing-usb")});
  ASSERT_TRUE(loopback.options) << loopback.error;
  ASSERT_EQ(loopback.options->loopbackBoards.size(), 1u);
  EXPECT_EQ(loopback.options->loopbackBoards[0].instanceId, "USB\\VID_2246&PID_0001\\REPLAY");
}

}  // namespace
}  // namespace wb::receiver
