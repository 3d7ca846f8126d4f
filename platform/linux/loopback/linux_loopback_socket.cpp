#include "platform/linux/loopback/linux_loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/loopback/loopback_wire.h"

namespace wb::platform::linuxos::loopback {

namespace wire = platform::loopback;

LoopbackSocket::LoopbackSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // PortFromVariable falls back to the default port when the variable is unset, empty or not a
  // number in 1..65535.
  address.sin_port = htons(wire::PortFromVariable(std::getenv(wire::kPortVariable)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  // Reports are small and their timing matters more than their packing.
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
  while (Connected() && !bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // An interrupted send is retried with the same bytes. Any other error, or zero bytes sent,
    // counts as a closed connection.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      closed_ = true;
      return false;
    }
    // A partial send leaves the rest for the next pass: with 9 bytes and 4 sent, 5 remain.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return bytes.empty();
}

bool LoopbackSocket::ReceiveOnce(std::string& into, int flags) {
  char chunk[wire::kReceiveChunkBytes];
  const ssize_t got = ::recv(fd_, chunk, sizeof chunk, flags);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  into.append(chunk, static_cast<size_t>(got));
  return true;
}

bool LoopbackSocket::Receive(std::string& into, uint32_t timeoutMs) {
  if (!Connected()) return false;
  pollfd wait{fd_, POLLIN, 0};
  // poll takes an int, and -1 means no limit, so a time-out above INT32_MAX waits without end.
  const int waitMs = timeoutMs > INT32_MAX ? -1 : static_cast<int>(timeoutMs);
  if (::poll(&wait, 1, waitMs) <= 0) return false;
  return ReceiveOnce(into, 0);
}

void LoopbackSocket::ReceivePending(std::string& into) {
  while (Connected() && ReceiveOnce(into, MSG_DONTWAIT)) {
  }
}

}  // namespace wb::platform::linuxos::loopback
