/*
 * Serves the loopback boards over local TCP, in one poll loop, to programs speaking the loopback
 * wire. Each turn runs every board to the current time, sends each due report to the connections
 * opened on that board and drops closed clients. It then polls the stop signals, the listener, the
 * control FIFO, every client and each serial pty a program holds, for no longer than the soonest
 * board needs. A client starts with request lines: OPEN binds it to a plugged USB board and its
 * later bytes become output reports, while WATCH makes it a listener for arrival and removal
 * notices.
 */
#include "tools/receiver_model/loopback_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/loopback/loopback_wire.h"
#include "tools/receiver_model/command_log.h"
#include "tools/receiver_model/control_fifo.h"
#include "tools/receiver_model/loopback_board.h"
#include "tools/receiver_model/stop_signals.h"
#include "tools/receiver_model/tcp_endpoint.h"

namespace wb::receiver::tool {
namespace {

namespace wire = platform::loopback;

// More connections than any run of the suite opens; beyond it new ones are
// closed at once, so a flood cannot exhaust the descriptors.
constexpr size_t kMaxClients = 200;

// Status text goes to stderr, apart from the log file.
void Say(const std::string& text) { std::fprintf(stderr, "receiver-model: %s\n", text.c_str()); }

// One client connection: line requests until OPEN makes it a device
// connection that carries 9-byte reports; after WATCH it only listens.
struct Client {
  // A client begins as kLines; kWatcher and kDevice are final, because HandleLine ignores a
  // watcher's lines and Serve stops reading lines once a client is a device.
  enum class Role { kLines, kWatcher, kDevice };
  explicit Client(int fd) : tcp(fd) {}
  TcpConnection tcp;
  Role role = Role::kLines;
  wire::LineReader lines;
  int board = 0;              // device connections: the board's number
  std::string partialReport;  // output-report bytes short of a whole report
};

// The file is read whole, as bytes. On a parse failure `error` gets the path and the parser's
// message, and the empty timeline comes back as nullopt.
std::optional<PenTimeline> ReadScript(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ParsedScript parsed = ParsePenScript(content);
  if (!parsed.timeline) error = path + ": " + parsed.error;
  return std::move(parsed.timeline);
}

class LoopbackServer {
 public:
  // Boards are numbered from 1 in option order; Board() relies on number N sitting at index N-1.
  LoopbackServer(const ToolOptions& options, LogFile& log) : options_(options), log_(log) {
    for (const LoopbackBoardOption& board : options.loopbackBoards) {
      boards_.push_back(std::make_unique<LoopbackBoard>(static_cast<int>(boards_.size()) + 1, board, options, log));
    }
  }

  // The listener, then the FIFO, then each board's plug; the first failure stops the start with
  // `error` set. The printed address uses the listener's own port.
  bool Start(std::string& error) {
    // main only calls ServeLoopback when a loopback port is set, so the dereference has a value.
    if (!listener_.Listen(*options_.loopbackPort, error)) return false;
    if (!options_.controlPath.empty() && !control_.Open(options_.controlPath, error)) return false;
    for (auto& board : boards_) {
      if (!board->Plug(clock_.Now(), error)) return false;
    }
    log_.Note("loopback on 127.0.0.1:" + std::to_string(listener_.Port()));
    Say("loopback on 127.0.0.1:" + std::to_string(listener_.Port()));
    return true;
  }

  // Serves until a stop signal arrives on `signals`.
  void Run(int signals) {
    for (;;) {
      const BoardTime now = clock_.Now();
      RunBoards(now);
      // Closed clients are erased before the poll set is built, including those closed by an
      // unplug in RunBoards, so no set entry points at a freed client.
      std::erase_if(clients_, [](const auto& client) { return client->tcp.Closed(); });
      PollSet set = ToPoll(signals);
      // The clock is read again after the wait, so handlers stamp events with the time they were
      // seen.
      poll(set.fds.data(), set.fds.size(), static_cast<int>(WaitMs(now)));
      // A stop signal wins over anything else ready in the same turn.
      if (set.fds[0].revents & POLLIN) return;
      HandleReady(set, clock_.Now());
    }
  }

  void Stop() {
    for (auto& board : boards_) board->Unplug();
    log_.Note("stopped");
  }

 private:
  // What one turn of the loop waits on: the stop signals, the listener and
  // the control FIFO, then every client, then the ptys a program has open.
  struct PollSet {
    std::vector<pollfd> fds;
    std::vector<Client*> clients;
    std::vector<LoopbackBoard*> ptys;
  };
  // The three fixed entries come first, so client i sits at index 3 + i and pty j at 3 + clients +
  // j.
  static constexpr size_t kFirstClientFd = 3;

  PollSet ToPoll(int signals) {
    PollSet set;
    // Without a control FIFO, control_.Fd() is -1; poll ignores negative descriptors, so index 2
    // keeps its place and never fires.
    set.fds = {{signals, POLLIN, 0}, {listener_.Fd(), POLLIN, 0}, {control_.Fd(), POLLIN, 0}};
    for (const auto& client : clients_) {
      // A client that wants neither reading nor writing still takes a slot, so the indices line up
      // with set.clients.
      const short events =
          static_cast<short>((client->tcp.WantsToRead() ? POLLIN : 0) | (client->tcp.WantsToWrite() ? POLLOUT : 0));
      set.fds.push_back({client->tcp.Fd(), events, 0});
      set.clients.push_back(client.get());
    }
    for (const auto& board : boards_) {
      if (const int fd = board->ClientPtyFd(); fd >= 0) {
        set.fds.push_back({fd, POLLIN, 0});
        set.ptys.push_back(board.get());
      }
    }
    return set;
  }

  // Never longer than one second; each board can only shorten it.
  BoardTime WaitMs(BoardTime now) const {
    BoardTime wait = 1000;
    for (const auto& board : boards_) wait = std::min(wait, board->WaitMs(now));
    return wait;
  }

  // Order: control lines, then clients (reading, then flushing), then ptys, then new connections,
  // which join the poll set on the next turn.
  void HandleReady(const PollSet& set, BoardTime now) {
    if (set.fds[2].revents & POLLIN) ApplyControlLines(now);
    for (size_t i = 0; i < set.clients.size(); ++i) {
      const short revents = set.fds[kFirstClientFd + i].revents;
      // Hang-up and error go to Serve as well, through a read.
      if (revents & (POLLIN | POLLHUP | POLLERR)) Serve(*set.clients[i], now);
      if (revents & POLLOUT) set.clients[i]->tcp.Flush();
    }
    for (size_t i = 0; i < set.ptys.size(); ++i) {
      if (set.fds[kFirstClientFd + set.clients.size() + i].revents & POLLIN) set.ptys[i]->ReadPty(now);
    }
    if (set.fds[1].revents & POLLIN) AcceptClients();
  }

  // `deliver` is whether some device connection is open on the board, so a USB board with no
  // reader drops its reports. A board that unplugged itself goes through Unplug here, which closes
  // its device connections and tells watchers. At most one report per board leaves in a turn, to
  // each connection opened on that board.
  void RunBoards(BoardTime now) {
    for (auto& board : boards_) {
      if (board->Run(now, HasDeviceClient(board->Number()))) {
        Unplug(*board);
        Say("board " + std::to_string(board->Number()) + " unplugged itself");
      }
      if (const std::optional<usb::Report> report = board->NextReport(now)) {
        const std::string_view bytes(reinterpret_cast<const char*>(report->data()), report->size());
        for (auto& client : clients_) {
          if (client->role == Client::Role::kDevice && client->board == board->Number()) client->tcp.Send(bytes);
        }
      }
    }
  }

  // Skips connections closed earlier in this turn, which Run has not yet erased.
  bool HasDeviceClient(int board) const {
    return std::any_of(clients_.begin(), clients_.end(), [board](const auto& client) {
      return client->role == Client::Role::kDevice && client->board == board && !client->tcp.Closed();
    });
  }

  // Accepts until the listener gives a negative value; past 200 clients each new connection is
  // closed at once while the backlog keeps draining.
  void AcceptClients() {
    for (int fd = listener_.Accept(); fd >= 0; fd = listener_.Accept()) {
      if (clients_.size() >= kMaxClients) {
        close(fd);
        continue;
      }
      clients_.push_back(std::make_unique<Client>(fd));
    }
  }

  // Lines up to OPEN; whatever follows OPEN's line in the same read is
  // already report bytes.
  void Serve(Client& client, BoardTime now) {
    const std::string bytes = client.tcp.ReadAvailable();
    std::string_view rest = bytes;
    // Each piece ends at a newline, so once OPEN makes the client a device the loop stops and
    // `rest` begins just after OPEN's line. E.g. an OPEN line and report bytes in one read: the
    // line is handled, then the bytes go to TakeReports.
    while (!rest.empty() && client.role != Client::Role::kDevice) {
      const size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      for (const std::string& line : client.lines.Feed(piece)) HandleLine(client, line);
      rest.remove_prefix(piece.size());
    }
    if (client.role == Client::Role::kDevice) TakeReports(client, rest, now);
  }

  // An unparsable line gets the OPEN refusal, the only error reply used. LIST gets the listing,
  // WATCH changes the role, and the remaining case is OPEN.
  void HandleLine(Client& client, const std::string& line) {
    if (client.role == Client::Role::kWatcher) return;  // a watcher only listens
    const std::optional<wire::Request> request = wire::ParseRequest(line);
    if (!request) {
      client.tcp.Send(wire::FormatReply(wire::OpenRefused{}));
    } else if (std::holds_alternative<wire::ListRequest>(*request)) {
      client.tcp.Send(Listing());
    } else if (std::holds_alternative<wire::WatchRequest>(*request)) {
      client.role = Client::Role::kWatcher;
      Say("a client watches");
    } else {
      Open(client, std::get<wire::OpenRequest>(*request).path);
    }
  }

  // Only a plugged USB board with a matching path can be opened. Several connections may open one
  // board, and each gets every report.
  void Open(Client& client, const std::string& path) {
    for (const auto& board : boards_) {
      if (board->IsUsb() && board->Plugged() && board->HidPath() == path) {
        client.role = Client::Role::kDevice;
        client.board = board->Number();
        client.tcp.Send(wire::FormatReply(wire::OpenAccepted{}));
        return;
      }
    }
    client.tcp.Send(wire::FormatReply(wire::OpenRefused{}));
  }

  // Adds the new bytes to what earlier reads left, cuts whole reports off the front and keeps the
  // rest. E.g. with 9-byte reports, 4 left over plus 23 new make 27: three reports and nothing
  // left.
  void TakeReports(Client& client, std::string_view bytes, BoardTime now) {
    client.partialReport.append(bytes);
    LoopbackBoard* board = Board(client.board);
    size_t used = 0;
    for (; client.partialReport.size() - used >= usb::kReportSize; used += usb::kReportSize) {
      usb::Report report;
      std::copy_n(client.partialReport.begin() + static_cast<std::ptrdiff_t>(used), report.size(), report.begin());
      // Bytes are used up whole reports at a time even while the board is unplugged, so the
      // framing stays aligned; Receive ignores them then.
      if (board) board->Receive(now, usb::CommandBytes(report));  // a keep-alive carries none
    }
    client.partialReport.erase(0, used);
  }

  // Lists only plugged boards. Each gets a USB device line, a USB board adds its HID line, so a
  // serial board shows only as its bridge. The end marker always closes the list, even when it is
  // empty.
  std::string Listing() const {
    std::string text;
    for (const auto& board : boards_) {
      if (!board->Plugged()) continue;
      text += wire::FormatReply(wire::UsbDeviceLine{board->InstanceId()});
      if (board->IsUsb()) {
        text += wire::FormatReply(wire::HidDeviceLine{board->HidPath(), board->Identity().vendorId,
                                                      board->Identity().productId, kHidVersion});
      }
    }
    return text + wire::FormatReply(wire::EndOfList{});
  }

  // A line that does not parse, or names no board, is reported and skipped; the rest run in order,
  // each result printed.
  void ApplyControlLines(BoardTime now) {
    for (const std::string& line : control_.ReadLines()) {
      const std::optional<ControlCommand> command = ParseControlLine(line);
      LoopbackBoard* board = command ? Board(command->board) : nullptr;
      if (!board) {
        Say("control: cannot use \"" + line + "\"");
        continue;
      }
      Say(Apply(*command, *board, now));
    }
  }

  // Carries out one control line; returns what happened.
  std::string Apply(const ControlCommand& command, LoopbackBoard& board, BoardTime now) {
    const std::string name = "board " + std::to_string(board.Number());
    std::string error;
    switch (command.verb) {
      // On an unplugged board this changes nothing yet still answers "unplugged".
      case ControlCommand::Verb::kUnplug: Unplug(board); return name + " unplugged";
      case ControlCommand::Verb::kPlug:
        if (board.Plugged()) return name + " is plugged in already";
        if (!board.Plug(now, error)) return name + ": " + error;
        // Watchers hear of an arrival only after a plug succeeds.
        Notify(wire::DeviceArrival{});
        return name + " plugged in";
      case ControlCommand::Verb::kSilence: board.SetSilent(true); return name + " silent";
      case ControlCommand::Verb::kResume: board.SetSilent(false); return name + " sending again";
      case ControlCommand::Verb::kStepped:
        return board.HostStepDone(now) ? name + " goes on after its host step" : name + " awaits no host step";
      case ControlCommand::Verb::kScript:
        // A script that cannot be read or parsed leaves the board's current script in place.
        if (std::optional<PenTimeline> script = ReadScript(command.scriptPath, error)) {
          board.SetScript(std::move(*script), now);
          return name + " runs " + command.scriptPath;
        }
        return name + ": " + error;
    }
    return "";
  }

  // The guard keeps a second unplug from sending a second removal notice. The notice does not say
  // which board left.
  void Unplug(LoopbackBoard& board) {
    if (!board.Plugged()) return;
    board.Unplug();
    for (auto& client : clients_) {
      if (client->role == Client::Role::kDevice && client->board == board.Number()) client->tcp.Close();
    }
    Notify(wire::DeviceRemoval{});
  }

  void Notify(const wire::Reply& notice) {
    for (auto& client : clients_) {
      if (client->role == Client::Role::kWatcher) client->tcp.Send(wire::FormatReply(notice));
    }
  }

  // 1-based: 0, negatives and numbers past the last board give nullptr.
  LoopbackBoard* Board(int number) {
    return number >= 1 && static_cast<size_t>(number) <= boards_.size() ? boards_[number - 1].get() : nullptr;
  }

  const ToolOptions& options_;
  LogFile& log_;
  SteadyClockMs clock_;
  TcpListener listener_;
  ControlFifo control_;
  std::vector<std::unique_ptr<LoopbackBoard>> boards_;
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace

// Exits with 2 when the log or the start fails. After a stop signal it unplugs every board, so
// their last command records reach the log, then exits with 0.
int ServeLoopback(const ToolOptions& options) {
  const int signals = StopSignalDescriptor();
  LogFile log(options.logPath);
  if (log.Failed(options.logPath)) {
    Say("cannot write " + options.logPath);
    return 2;
  }
  LoopbackServer server(options, log);
  std::string error;
  if (!server.Start(error)) {
    Say(error);
    return 2;
  }
  server.Run(signals);
  server.Stop();
  return 0;
}

}  // namespace wb::receiver::tool
