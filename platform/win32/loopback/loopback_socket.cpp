#include "platform/win32/loopback/loopback_socket.h"

// winsock2.h before windows.h: the lean windows.h leaves the old winsock out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "platform/loopback/loopback_wire.h"
#include "platform/win32/win32_api.h"

namespace wb::platform::win32::loopback {
namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

}  // namespace

uint16_t LoopbackPort() {
  char value[16] = {};
  const DWORD length = ::GetEnvironmentVariableA(platform::loopback::kPortVariable, value, sizeof value);
  return platform::loopback::PortFromVariable(length > 0 && length < sizeof value ? value : nullptr);
}

LoopbackSocket::LoopbackSocket() : socket_(INVALID_SOCKET) {
  WSADATA data{};
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  if (!started_) return;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = ::htons(LoopbackPort());
  server.sin_addr.s_addr = ::htonl(kLoopbackAddress);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    ::closesocket(s);
    return;
  }
  // Reports are small and their timing matters more than their packing.
  const BOOL noDelay = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  socket_ = s;
}

LoopbackSocket::~LoopbackSocket() {
  if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  if (started_) ::WSACleanup();
}

bool LoopbackSocket::Connected() const { return socket_ != INVALID_SOCKET && !closed_; }

void LoopbackSocket::Shutdown() {
  if (socket_ != INVALID_SOCKET) ::shutdown(socket_, SD_BOTH);
}

bool LoopbackSocket::Send(std::string_view bytes) {
  while (!bytes.empty() && Connected()) {
    const int sent = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) {
      closed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return bytes.empty();
}

bool LoopbackSocket::ReceiveOnce(std::string& into, size_t limit) {
  char buffer[platform::loopback::kReceiveChunkBytes];
  const int got = ::recv(socket_, buffer, static_cast<int>(std::min(limit, sizeof buffer)), 0);
  if (got < 0 && ::WSAGetLastError() == WSAETIMEDOUT) return false;
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  into.append(buffer, static_cast<size_t>(got));
  return true;
}

// One recv that waits at most timeoutMs (SO_RCVTIMEO, set again only when
// the wait changes). Under Wine a select before each recv costs wineserver
// dozens of times more than the recv alone: it polls the socket until the
// reader comes back for the bytes (about 40 % of a core at 100 reports a
// second on a busy machine, against 0.6 % this way).
bool LoopbackSocket::Receive(std::string& into, uint32_t timeoutMs) {
  if (!Connected()) return false;
  const DWORD wait = std::max<DWORD>(timeoutMs, 1);  // 0 would wait for ever
  if (wait != receiveTimeoutMs_) {
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    receiveTimeoutMs_ = wait;
  }
  return ReceiveOnce(into, platform::loopback::kReceiveChunkBytes);
}

// Asked only by a reader that fell behind: what has arrived is counted
// first, so the recv never waits.
void LoopbackSocket::ReceivePending(std::string& into) {
  u_long pending = 0;
  while (Connected() && ::ioctlsocket(socket_, FIONREAD, &pending) == 0 && pending > 0) {
    if (!ReceiveOnce(into, pending)) return;
  }
}

}  // namespace wb::platform::win32::loopback
