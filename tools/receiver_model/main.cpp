// receiver-model: a whiteboard receiver on a pseudo-terminal, for running the
// serial driver (under Wine, its COM port mapped onto the pty) against the
// model in real time. See --help.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/receiver/receiver_board.h"
#include "sim/receiver/serial_framing.h"
#include "tools/receiver_model/pty_line.h"
#include "tools/receiver_model/tool_options.h"

namespace wb::receiver::tool {
namespace {

// How long a command's last record may wait for more data bytes before it
// is written to the log anyway.
constexpr BoardTime kLogQuietMs = 100;
// How often to look for a client while nobody has the line open.
constexpr BoardTime kClientPollMs = 20;

class SteadyClockMs {
 public:
  BoardTime Now() const {
    return static_cast<BoardTime>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string Describe(const CommandRecord& record) {
  char line[160];
  const bool printable = record.command >= 0x20 && record.command < 0x7F;
  std::snprintf(line, sizeof line, "%10.3f  0x%02X %c", record.at / 1000.0, record.command,
                printable ? static_cast<char>(record.command) : ' ');
  std::string text = line;
  if (!record.data.empty()) {
    text += "  +" + std::to_string(record.data.size()) + ":";
    for (size_t i = 0; i < record.data.size() && i < 16; ++i) {
      std::snprintf(line, sizeof line, " %02X", record.data[i]);
      text += line;
    }
    if (record.data.size() > 16) text += " ...";
  }
  return text + "\n";
}

class CommandLog {
 public:
  explicit CommandLog(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
  }
  ~CommandLog() {
    if (file_) std::fclose(file_);
  }
  bool Failed(const std::string& path) const { return !path.empty() && !file_; }
  void Note(const std::string& text) { Write("# " + text + "\n"); }
  // Writes the records that are complete: all but the last while bytes may
  // still be joining it, all of them once the line has been quiet a while.
  void Catch(const std::vector<CommandRecord>& records, bool quiet) {
    const size_t complete = quiet ? records.size() : (records.empty() ? 0 : records.size() - 1);
    for (; logged_ < complete; ++logged_) Write(Describe(records[logged_]));
  }
  bool Pending(const std::vector<CommandRecord>& records) const { return logged_ < records.size(); }

 private:
  void Write(const std::string& text) {
    if (!file_) return;
    std::fputs(text.c_str(), file_);
    std::fflush(file_);
  }

  std::FILE* file_ = nullptr;
  size_t logged_ = 0;
};

int Serve(const ToolOptions& options) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

  CommandLog log(options.logPath);
  if (log.Failed(options.logPath)) {
    std::fprintf(stderr, "receiver-model: cannot write %s\n", options.logPath.c_str());
    return 2;
  }
  PtyLine line;
  std::string error;
  if (!line.Open(options.ptyLink, error)) {
    std::fprintf(stderr, "receiver-model: %s\n", error.c_str());
    return 2;
  }
  SteadyClockMs clock;
  ReceiverBoard board(options.board);
  if (options.script) board.SetScript(*options.script, 0);
  log.Note("serving " + line.SlavePath() + " as " + options.ptyLink);
  std::fprintf(stderr, "receiver-model: serving %s as %s\n", line.SlavePath().c_str(), options.ptyLink.c_str());

  const auto flush = [&] {
    std::vector<uint8_t> bytes;
    for (const Emission& e : board.TakeOutput()) {
      const std::vector<uint8_t> frame = serial::LineBytes(e);
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    if (!bytes.empty()) line.Write(bytes);
  };

  BoardTime lastInput = 0;
  for (;;) {
    const bool client = line.ClientPresent();
    BoardTime now = clock.Now();
    board.Advance(now);
    flush();
    log.Catch(board.Commands(), now - lastInput >= kLogQuietMs);
    if (board.Removed()) {
      log.Note("unplugged");
      return 0;
    }

    BoardTime wait = 1000;
    if (const auto next = board.NextEventAt()) wait = *next > now ? *next - now : 0;
    if (log.Pending(board.Commands())) wait = std::min(wait, kLogQuietMs);
    if (!client) wait = std::min(wait, kClientPollMs);
    pollfd fds[2] = {{signals, POLLIN, 0}, {line.MasterFd(), POLLIN, 0}};
    poll(fds, client ? 2 : 1, static_cast<int>(wait));
    if (fds[0].revents & POLLIN) {
      log.Catch(board.Commands(), true);
      log.Note("stopped");
      return 0;
    }
    if (client && (fds[1].revents & POLLIN)) {
      const std::vector<uint8_t> bytes = line.ReadAvailable();
      if (!bytes.empty()) {
        now = clock.Now();
        lastInput = now;
        board.Receive(now, bytes);
        flush();
      }
    }
  }
}

}  // namespace
}  // namespace wb::receiver::tool

int main(int argc, char** argv) {
  using namespace wb::receiver::tool;
  const ParsedOptions parsed = ParseToolOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "receiver-model: %s\n\n%s", parsed.error.c_str(), UsageText());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  return Serve(*parsed.options);
}
