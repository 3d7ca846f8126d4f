#include "tools/receiver_model/tcp_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wb::receiver::tool {

TcpListener::~TcpListener() {
  if (fd_ >= 0) close(fd_);
}

bool TcpListener::Listen(uint16_t port, std::string& error) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname reads back the port actually bound, so Listen(0) reports the free port the system
  // chose rather than 0.
  if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 64) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

int TcpListener::Accept() {
  const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Reports are small and their timing matters more than their packing.
  const int noDelay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  return fd;
}

TcpConnection::~TcpConnection() { close(fd_); }

std::string TcpConnection::ReadAvailable() {
  std::string bytes;
  char buffer[4096];
  // Reads until the socket is drained, the peer ends its stream or a read fails; one call may
  // return up to kMaxPendingBytes plus 4095 bytes, since the check follows each 4096-byte chunk.
  while (!closed_ && !ended_) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() >= kMaxPendingBytes) break;  // the rest on the next turn of the loop
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      break;
    } else if (n == 0) {
      ended_ = true;
    } else {
      closed_ = true;
    }
  }
  return bytes;
}

void TcpConnection::Send(std::string_view bytes) {
  if (closed_) return;
  pending_.append(bytes);
  Flush();
  // Checked after the flush, so only bytes the socket would not take count toward the cap; once
  // closed, later sends are dropped.
  if (pending_.size() > kMaxPendingBytes) closed_ = true;
}

void TcpConnection::Flush() {
  while (!pending_.empty() && !closed_) {
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; its error lands in the else branch
    // and closes the connection.
    const ssize_t n = send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return;
    } else {
      closed_ = true;
    }
  }
}

}  // namespace wb::receiver::tool
