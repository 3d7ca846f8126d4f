// receiver-model: a whiteboard receiver on a pseudo-terminal, for running the
// serial driver (under Wine, its COM port mapped onto the pty) against the
// model in real time; with --loopback, receivers on the loopback wire for
// the programs of the loopback build. See --help.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/loopback/loopback_wire.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/serial_framing.h"
#include "tools/receiver_model/command_log.h"
#include "tools/receiver_model/loopback_server.h"
#include "tools/receiver_model/pty_line.h"
#include "tools/receiver_model/stop_signals.h"
#include "tools/receiver_model/tool_options.h"

namespace wb::receiver::tool {
namespace {

// How long a command's last record may wait for more data bytes before it
// is written to the log anyway.
constexpr BoardTime kLogQuietMs = 100;
// How often to look for a client while nobody has the line open.
constexpr BoardTime kClientPollMs = 20;

int Serve(const ToolOptions& options) {
  const int signals = StopSignalDescriptor();

  LogFile logFile(options.logPath);
  CommandLog log(logFile);
  if (logFile.Failed(options.logPath)) {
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
  AnnounceHostSteps(board);
  if (options.script) board.SetScript(*options.script, 0);
  logFile.Note("serving " + line.SlavePath() + " as " + options.ptyLink);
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
      logFile.Note("unplugged");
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
      logFile.Note("stopped");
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
  const ParsedOptions parsed = ParseToolOptions(std::vector<std::string>(argv + 1, argv + argc),
                                                std::getenv(wb::platform::loopback::kPortVariable));
  if (!parsed.options) {
    std::fprintf(stderr, "receiver-model: %s\n\n%s", parsed.error.c_str(), UsageText());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (const auto where = parsed.options->where) {
    const wb::receiver::CameraPoint point =
        wb::receiver::CameraModel(wb::receiver::CameraOf(parsed.options->board)).Project(where->first, where->second);
    std::printf("%.3f %.3f\n", point.u, point.v);
    return 0;
  }
  for (const std::string& note : parsed.options->replayNotes)
    std::fprintf(stderr, "receiver-model: replay: %s\n", note.c_str());
  return parsed.options->loopbackPort ? ServeLoopback(*parsed.options) : Serve(*parsed.options);
}
