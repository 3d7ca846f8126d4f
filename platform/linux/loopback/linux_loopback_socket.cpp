#include "platform/linux/loopback/linux_loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace wb::platform::linuxos::loopback {
namespace {

int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

LoopbackSocket::LoopbackSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(platform::loopback::PortFromVariable(std::getenv(platform::loopback::kPortVariable)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  const int noDelay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  fd_ = fd;
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackSocket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool LoopbackSocket::Send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return fd_ >= 0;
}

bool LoopbackSocket::Receive(int waitMs) {
  if (fd_ < 0 || closed_) return false;
  pollfd wait{fd_, POLLIN, 0};
  const int ready = ::poll(&wait, 1, waitMs);
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return false;
    closed_ = true;
    return false;
  }
  received_.append(chunk, static_cast<size_t>(got));
  return true;
}

std::optional<std::string> LoopbackSocket::ReadLine(uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!received_.empty()) {
      for (std::string& line : lines_.Feed(received_)) pendingLines_.push_back(std::move(line));
      received_.clear();
    }
    if (!pendingLines_.empty()) {
      std::string line = std::move(pendingLines_.front());
      pendingLines_.erase(pendingLines_.begin());
      return line;
    }
    if (!Receive(MsLeft(deadline)) && (closed_ || MsLeft(deadline) == 0)) return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> LoopbackSocket::ReadExactly(size_t count, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (received_.size() < count) {
    if (!Receive(MsLeft(deadline)) && (closed_ || MsLeft(deadline) == 0)) return std::nullopt;
  }
  std::vector<uint8_t> bytes(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count));
  received_.erase(0, count);
  return bytes;
}

}  // namespace wb::platform::linuxos::loopback
