#pragma once
// One TCP connection to the receiver server on 127.0.0.1, as each system's
// sockets give it: the raw bytes only. What they mean (lines, reports) is
// WireStream's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wb::platform::loopback {

// The most one Receive takes at once: a receive that fills it may have left
// more behind.
constexpr size_t kReceiveChunkBytes = 4096;

class Socket {
 public:
  virtual ~Socket() = default;
  // Connected and not closed by either side.
  virtual bool Connected() const = 0;
  // The server closed the connection (or it failed).
  virtual bool Closed() const = 0;
  virtual bool Send(std::string_view bytes) = 0;
  // Appends what arrives within timeoutMs (one receive, at most
  // kReceiveChunkBytes); false on time-out or close.
  virtual bool Receive(std::string& into, uint32_t timeoutMs) = 0;
  // Appends whatever has arrived already, without waiting.
  virtual void ReceivePending(std::string& into) = 0;
  // Ends a wait that another thread is in.
  virtual void Shutdown() = 0;
};

// Connects a new socket to the server; check Connected() on the result.
using SocketFactory = std::function<std::unique_ptr<Socket>()>;

}  // namespace wb::platform::loopback
