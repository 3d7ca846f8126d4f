#pragma once
// The TCP side of the loopback mode: a listening socket on 127.0.0.1 and
// non-blocking connections with a bounded send buffer, for one poll loop.
#include <cstdint>
#include <string>
#include <string_view>

namespace wb::receiver::tool {

// Listens on 127.0.0.1:port (0: a free port the system picks).
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  bool Listen(uint16_t port, std::string& error);
  int Fd() const { return fd_; }
  uint16_t Port() const { return port_; }
  // A new connection, non-blocking; -1 when none is waiting.
  int Accept();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// One accepted connection. Writes are buffered and flushed when the socket
// takes them; a peer that lets more than kMaxPendingBytes pile up is cut off.
class TcpConnection {
 public:
  static constexpr size_t kMaxPendingBytes = 256 * 1024;

  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  int Fd() const { return fd_; }
  // Cut off, or the peer finished sending and has had every answer.
  bool Closed() const { return closed_ || (ended_ && pending_.empty()); }
  bool WantsToRead() const { return !closed_ && !ended_; }
  bool WantsToWrite() const { return !closed_ && !pending_.empty(); }
  // What the peer sent (empty when nothing). At the end of its stream the
  // answers still pending go out before the connection counts as closed.
  std::string ReadAvailable();
  void Send(std::string_view bytes);
  void Flush();
  void Close() { closed_ = true; }

 private:
  int fd_;
  bool closed_ = false;
  bool ended_ = false;
  std::string pending_;
};

}  // namespace wb::receiver::tool
