#pragma once
// One TCP connection to the receiver server on 127.0.0.1 (the loopback
// wire, platform/loopback/loopback_wire.h), for the Linux loopback build:
// a test build only, never packaged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loopback/loopback_wire.h"

namespace wb::platform::linuxos::loopback {

class LoopbackSocket {
 public:
  // Connects to the port named by WB_LOOPBACK_PORT (or the default).
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // The next line within timeoutMs; nullopt on time-out or close (Closed()).
  std::optional<std::string> ReadLine(uint32_t timeoutMs);
  // Exactly `count` bytes within timeoutMs; earlier bytes wait for the next call.
  std::optional<std::vector<uint8_t>> ReadExactly(size_t count, uint32_t timeoutMs);
  bool Closed() const { return closed_; }
  // Ends a read another thread waits in.
  void Shutdown();

 private:
  bool Receive(int waitMs);

  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
  platform::loopback::LineReader lines_;
  std::vector<std::string> pendingLines_;
};

}  // namespace wb::platform::linuxos::loopback
