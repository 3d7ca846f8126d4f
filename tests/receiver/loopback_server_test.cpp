// receiver-model --loopback spoken to over TCP, in real time: the listing,
// opening a device, reports both ways, the control FIFO, and clients that
// misbehave. Short, with generous time-outs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sim/receiver/usb_framing.h"
#include "tests/support/read_for.h"

// posix_spawn is handed this so that the tool inherits the test's environment.
extern char** environ;

namespace wb::receiver {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kUsbId = "USB\\VID_2246&PID_0001\\6&2A3B4C&0&1";
const std::string kOldUsbId = "USB\\VID_10C4&PID_0001\\7&1";
const std::string kBridgeId = "USB\\VID_10C4&PID_EA60\\0001";

// Callers pass as `enough` the exact length of the answer they expect, so the read stops as soon
// as that answer has arrived.
std::string ReadFor(int fd, int ms, size_t enough = SIZE_MAX, bool* closed = nullptr) {
  return wb::testing::ReadFor<std::string>(fd, ms, enough, closed);
}

// Wraps the command bytes in one output report, as bytes ready to send on a device connection.
std::string Report(const std::vector<uint8_t>& commandBytes) {
  const usb::Report report = usb::OutputReport(commandBytes);
  return std::string(report.begin(), report.end());
}

// The payload bytes of whole input reports (byte 7 counts them).
std::vector<uint8_t> Payload(const std::string& reports) {
  std::vector<uint8_t> bytes;
  // Only whole reports are read; a trailing partial report is ignored.
  for (size_t at = 0; at + usb::kReportSize <= reports.size(); at += usb::kReportSize) {
    // The count is capped at kPayloadBytes, so a bad count byte cannot reach past its own report;
    // the payload starts at byte 1.
    const size_t count = std::min<size_t>(static_cast<uint8_t>(reports[at + usb::kCountIndex]), usb::kPayloadBytes);
    bytes.insert(bytes.end(), reports.begin() + at + 1, reports.begin() + at + 1 + count);
  }
  return bytes;
}

class LoopbackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name make the FIFO, pty link and error file paths unique, so parallel
    // runs never share them.
    const std::string base = ::testing::TempDir() + "loopback-" + std::to_string(getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    control_ = base + ".fifo";
    ptyLink_ = base + ".tty";
    errors_ = base + ".err";
    // The order of the boards here fixes their listing names: kUsbId becomes usb-1, the --pty-link
    // board usb-2, and kOldUsbId usb-3. The real port is read from the error output below.
    std::vector<std::string> args = {
        RECEIVER_MODEL_PATH, "--loopback", "0",         "--usb-board", kUsbId,   "--pty-link", ptyLink_,
        "--usb-board",       kOldUsbId,    "--control", control_,      "--type", "52"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const std::string served = "loopback on 127.0.0.1:";
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    // Polls the error output every 5 ms for up to 3 s, and reads the port only once the announcing
    // line has its newline, so the digits are complete.
    for (std::string text; port_ == 0 && Clock::now() < deadline; text = Errors()) {
      if (const size_t at = text.find(served); at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port_ = std::atoi(text.c_str() + at + served.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(port_, 0) << "no port announced:\n" << Errors();
  }

  void TearDown() override {
    // Every client socket is closed before the tool is told to stop.
    for (int fd : sockets_) close(fd);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // A SIGTERM must end the tool with exit status 0 and remove its FIFO.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Errors();
    EXPECT_NE(access(control_.c_str(), F_OK), 0) << "the FIFO goes with the tool";
  }

  std::string Errors() const {
    std::ifstream in(errors_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Each socket is recorded for TearDown, so a test that closes one itself must also drop it from
  // sockets_.
  int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    sockets_.push_back(fd);
    return fd;
  }

  static void Send(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the test
    // process; the whole buffer must go out in one call.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }

  std::string List() {
    const int fd = Connect();
    Send(fd, "LIST\n");
    std::string text;
    // Reads whatever arrives until END appears; an empty read (time-out or close) ends the loop
    // and returns the partial text.
    while (text.find("END\n") == std::string::npos) {
      const std::string more = ReadFor(fd, 2000, 1);
      if (more.empty()) break;
      text += more;
    }
    return text;
  }

  // A device connection to `path` that was accepted.
  int OpenDevice(const std::string& path) {
    const int fd = Connect();
    Send(fd, "OPEN " + path + "\n");
    EXPECT_EQ(ReadFor(fd, 2000, 3), "OK\n");
    return fd;
  }

  void Control(const std::string& line) {
    // Each line opens the FIFO anew and closes it after writing; the pause lets the tool act on
    // the line before the test checks.
    std::ofstream(control_) << line << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the tool's loop takes it
  }

  // The board's answer to 'T' on a device connection.
  static std::vector<uint8_t> AskType(int device) {
    Send(device, Report({}) + Report({'T'}));  // a keep-alive first: it must change nothing
    return Payload(ReadFor(device, 2000, 9));
  }

  std::string control_, ptyLink_, errors_;
  pid_t pid_ = 0;
  int port_ = 0;
  std::vector<int> sockets_;
};

const std::vector<uint8_t> kTypeReply = {0x52, 0x10, 0xAD, 0xEF};

TEST_F(LoopbackTool, ListsEveryBoardAndOpensOnlyItsHidDevices) {
  // Each board gets a USB line, and HID boards are followed by a HID line; the serial board has
  // none.
  EXPECT_EQ(List(), "USB " + kUsbId + "\nHID usb-1 2246 0001 0100\n" + "USB " + kBridgeId + "\n" + "USB " + kOldUsbId +
                        "\nHID usb-3 10C4 0001 0100\nEND\n");
  const std::pair<std::string, std::string> answers[] = {
      {"OPEN usb-1\n", "OK\n"}, {"OPEN usb-3\r\n", "OK\n"}, {"OPEN usb-2\n", "NO\n"},  // the serial board is no HID
      {"OPEN usb-9\n", "NO\n"}, {"OPEN \n", "NO\n"},        {"HELLO\n", "NO\n"},
  };
  for (const auto& [request, answer] : answers) {
    const int fd = Connect();
    Send(fd, request);
    EXPECT_EQ(ReadFor(fd, 2000, answer.size()), answer) << request;
  }
}

TEST_F(LoopbackTool, OutputReportsReachTheBoardAndItsRepliesComeBackAsInputReports) {
  const int device = OpenDevice("usb-1");
  EXPECT_EQ(AskType(device), kTypeReply);
  // Two commands in one report, split over two writes.
  const std::string both = Report({'T', 'T'});
  // A gap of 50 ms between the two halves checks that the tool rebuilds a report from separate
  // reads.
  Send(device, both.substr(0, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Send(device, both.substr(4));
  std::vector<uint8_t> twice = kTypeReply;
  twice.insert(twice.end(), kTypeReply.begin(), kTypeReply.end());
  EXPECT_EQ(Payload(ReadFor(device, 2000, 18)), twice);

  // On USB the outline frame has no serial trailer: the board answers its
  // 640th byte (four equal bytes, whether it accepts the frame or not).
  std::string outline = Report({'g'});
  // The zero-filled outline frame is sent in reports of at most kMaxCommandBytes each, after the
  // report that carries 'g'.
  for (size_t sent = 0; sent < link::kOutlineFrameBytes; sent += usb::kMaxCommandBytes) {
    outline += Report(std::vector<uint8_t>(std::min(usb::kMaxCommandBytes, link::kOutlineFrameBytes - sent), 0));
  }
  Send(device, outline);
  const std::vector<uint8_t> answer = Payload(ReadFor(device, 3000, 18));
  ASSERT_EQ(answer.size(), 7u);
  // The last four bytes must be equal, but their value is not checked.
  EXPECT_EQ(answer, (std::vector<uint8_t>{0xBB, 0x52, 0x10, answer[3], answer[3], answer[3], answer[3]}));
}

TEST_F(LoopbackTool, ControlLinesUnplugSilenceAndPlugBoards) {
  // The WATCH connection receives a REMOVAL or ARRIVAL line for each unplug or plug.
  const int watcher = Connect();
  Send(watcher, "WATCH\n");
  const int device = OpenDevice("usb-1");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  Control("silence 1");
  Send(device, Report({'T'}));
  EXPECT_EQ(ReadFor(device, 300), "") << "a silent board answers nothing";
  Control("resume 1");
  EXPECT_EQ(AskType(device), kTypeReply);

  Control("unplug 1");
  bool closed = false;
  // Reads until the tool closes the connection.
  ReadFor(device, 2000, SIZE_MAX, &closed);
  EXPECT_TRUE(closed) << "the device connection ends with the board";
  EXPECT_EQ(ReadFor(watcher, 2000, 8), "REMOVAL\n");
  EXPECT_EQ(List().find("usb-1"), std::string::npos);

  // Unplugging the serial board is announced to the watcher too, and its pty link disappears.
  Control("unplug 2");
  EXPECT_EQ(ReadFor(watcher, 2000, 8), "REMOVAL\n");
  EXPECT_NE(access(ptyLink_.c_str(), F_OK), 0) << "the serial board's pty goes with it";

  // Bad lines: an unknown board, a missing number, an unknown verb and an extra argument. The tool
  // must keep running; only the message about the unknown verb is checked.
  for (const char* bad : {"unplug 9", "plug", "jump 1", "plug 1 2"}) Control(bad);
  Control("plug 1");
  Control("plug 2");
  EXPECT_EQ(ReadFor(watcher, 2000, 16), "ARRIVAL\nARRIVAL\n");
  EXPECT_EQ(access(ptyLink_.c_str(), F_OK), 0);
  EXPECT_EQ(AskType(OpenDevice("usb-1")), kTypeReply) << "a fresh board, not a silent one";
  EXPECT_NE(Errors().find("control: cannot use \"jump 1\""), std::string::npos) << Errors();
}

TEST_F(LoopbackTool, HostileClientsDoNotDisturbAGoodOne) {
  const int endless = Connect();
  Send(endless, std::string(100000, 'x'));  // never a newline
  const int garbage = Connect();
  // The length is given explicitly because the literal holds a NUL. Its five lines, blank ones
  // included, each get a NO.
  Send(garbage, std::string("\0\xFF\n\n \nLIST LIST\nOPEN a b\n", 25));
  const int halfReport = OpenDevice("usb-1");
  Send(halfReport, Report({'T'}).substr(0, 5));
  close(halfReport);
  // Dropped from sockets_ so that TearDown does not close a descriptor number the system may
  // already have reused.
  sockets_.erase(std::find(sockets_.begin(), sockets_.end(), halfReport));
  // Fifty connections that are opened and closed at once; pop_back removes the descriptor that
  // Connect recorded.
  for (int i = 0; i < 50; ++i) close(Connect()), sockets_.pop_back();
  const int silentDevice = OpenDevice("usb-1");  // opens, never reads, never writes
  (void)silentDevice;

  EXPECT_EQ(ReadFor(garbage, 2000, 15), "NO\nNO\nNO\nNO\nNO\n");
  EXPECT_NE(List().find("HID usb-1"), std::string::npos);
  EXPECT_EQ(AskType(OpenDevice("usb-1")), kTypeReply);
}

}  // namespace
}  // namespace wb::receiver
