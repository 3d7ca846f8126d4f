#pragma once
// One TCP connection to the receiver server on 127.0.0.1, for the loopback
// build. Winsock is started for as long as any connection lives.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/loopback/loopback_socket.h"

namespace wb::platform::win32::loopback {

class LoopbackSocket final : public platform::loopback::Socket {
 public:
  // Connects to the port named by WB_LOOPBACK_PORT (or the default); check
  // Connected() afterwards.
  LoopbackSocket();
  ~LoopbackSocket() override;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool Connected() const override;
  bool Closed() const override { return closed_; }
  bool Send(std::string_view bytes) override;
  bool Receive(std::string& into, uint32_t timeoutMs) override;
  void ReceivePending(std::string& into) override;
  void Shutdown() override;

 private:
  // One recv of at most `limit` bytes; false when nothing came.
  bool ReceiveOnce(std::string& into, size_t limit);

  uintptr_t socket_;
  bool started_ = false;
  bool closed_ = false;
  uint32_t receiveTimeoutMs_ = 0;  // the socket's SO_RCVTIMEO; 0: none set (waits for ever)
};

// The port the loopback build talks to.
uint16_t LoopbackPort();

}  // namespace wb::platform::win32::loopback
