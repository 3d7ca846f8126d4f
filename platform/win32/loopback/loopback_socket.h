#pragma once
// One TCP connection to the receiver server on 127.0.0.1, for the loopback
// build. Winsock is started for as long as any connection lives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loopback/loopback_wire.h"

namespace wb::platform::win32::loopback {

class LoopbackSocket {
 public:
  // Connects to the port named by WB_LOOPBACK_PORT (or the default); check
  // Connected() afterwards.
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool Connected() const;
  bool Send(std::string_view bytes);
  // The next line, waiting at most timeoutMs; nullopt on time-out or when
  // the server closed the connection (Closed() tells which).
  std::optional<std::string> ReadLine(uint32_t timeoutMs);
  // Exactly `count` bytes, waiting at most timeoutMs for all of them; bytes
  // that came before a time-out are kept for the next call.
  std::optional<std::vector<uint8_t>> ReadExactly(size_t count, uint32_t timeoutMs);
  bool Closed() const { return closed_; }
  // Ends a read that another thread is waiting in.
  void Shutdown();

 private:
  // Waits for and takes what the server sent; false on time-out or close.
  bool Receive(uint32_t timeoutMs);

  uintptr_t socket_;
  bool started_ = false;
  bool closed_ = false;
  uint32_t receiveTimeoutMs_ = 0;  // the socket's SO_RCVTIMEO; 0: none set (waits for ever)
  std::string received_;           // bytes not handed out yet
  platform::loopback::LineReader lines_;
  std::vector<std::string> pendingLines_;
};

// The port the loopback build talks to.
uint16_t LoopbackPort();

}  // namespace wb::platform::win32::loopback
