#pragma once
// Reading from a descriptor the receiver model writes to (its pty or a TCP
// connection), for the tests that run the tool.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace wb::testing {

// Reads what arrives within `ms`, stopping early once `enough` bytes came or
// the peer closed (then *closed is set). Bytes is std::string or a vector of
// bytes.
template <typename Bytes>
Bytes ReadFor(int fd, int ms, size_t enough = SIZE_MAX, bool* closed = nullptr) {
  using Clock = std::chrono::steady_clock;
  Bytes bytes;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (bytes.size() < enough) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;  // nothing after all; a pty may say so
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace wb::testing
