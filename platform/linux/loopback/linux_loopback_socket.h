#pragma once
// One TCP connection to the receiver server on 127.0.0.1 (the loopback
// wire, platform/loopback/loopback_wire.h), for the Linux loopback build:
// a test build only, never packaged.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/loopback/loopback_socket.h"

namespace wb::platform::linuxos::loopback {

class LoopbackSocket final : public platform::loopback::Socket {
 public:
  // Connects to the port named by WB_LOOPBACK_PORT (or the default).
  LoopbackSocket();
  ~LoopbackSocket() override;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool Connected() const override { return fd_ >= 0 && !closed_; }
  bool Closed() const override { return closed_; }
  bool Send(std::string_view bytes) override;
  bool Receive(std::string& into, uint32_t timeoutMs) override;
  void ReceivePending(std::string& into) override;
  void Shutdown() override;

 private:
  // One recv; false when nothing came (closed_ set when the server closed).
  bool ReceiveOnce(std::string& into, int flags);

  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace wb::platform::linuxos::loopback
