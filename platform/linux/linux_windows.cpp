/*
 * Carries window messages between processes over Unix-domain stream sockets, one socket path per
 * window title. SocketWindows::FindByTitle probes a title by connecting and gives it a stable
 * small id. Send connects afresh by title for each message, writes one WindowMessage and blocks
 * for the result. WindowServer owns the non-blocking listening socket. Each ServeOne accepts one
 * sender, reads its record with a time limit, runs the handler and writes the result back.
 */
#include "platform/linux/linux_windows.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wb::platform::linuxos {
namespace {

constexpr int kMessageWaitMs = 1000;

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL. With Linux's 108-byte field, paths of up
  // to 107 characters fit.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A path with no file or no listener fails here, which callers treat as no window.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// `waitMs` < 0 waits for ever (a SendMessage to a busy window waits too).
bool ReadAll(int fd, void* data, size_t size, int waitMs) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    pollfd wait{fd, POLLIN, 0};
    // Each poll waits up to `waitMs` afresh, so the limit applies to every chunk.
    const int ready = ::poll(&wait, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the peer closed before the whole record arrived.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::string WindowSocketPath(const std::string& folder, std::string_view title) {
  // The title must be a single entry in `folder`. For example, "a/b" gives "", and FillAddress
  // then refuses it.
  if (title.empty() || title.find('/') != std::string_view::npos || title == "." || title == "..") return {};
  return folder + "/" + std::string(title);
}

WindowId SocketWindows::FindByTitle(std::string_view title) {
  const int fd = Connect(WindowSocketPath(folder_, title));
  if (fd < 0) return kNoWindow;
  ::close(fd);  // the owner sees a sender that sent nothing and drops it
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < titles_.size(); ++i) {
    // Ids are the index plus one. A title keeps its id for the object's lifetime, even after its
    // window has gone.
    if (titles_[i] == title) return i + 1;
  }
  titles_.emplace_back(title);
  return titles_.size();
}

intptr_t SocketWindows::Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::string title;
  {
    std::lock_guard lock(mutex_);
    if (window == kNoWindow || window > titles_.size()) return 0;
    // The title is copied under the lock, and the connection is made outside it, so one slow Send
    // does not block other callers.
    title = titles_[window - 1];
  }
  const int fd = Connect(WindowSocketPath(folder_, title));
  if (fd < 0) return 0;
  const WindowMessage record{message, 0, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
  int64_t result = 0;
  // Any failure gives 0, the same answer as for a missing window.
  if (!WriteAll(fd, &record, sizeof record) || !ReadAll(fd, &result, sizeof result, -1)) result = 0;
  ::close(fd);
  return static_cast<intptr_t>(result);
}

std::unique_ptr<WindowServer> WindowServer::Open(const std::string& folder, std::string_view title) {
  const std::string path = WindowSocketPath(folder, title);
  sockaddr_un address{};
  if (!FillAddress(path, address)) return nullptr;
  // Non-blocking, so accept4 in ServeOne returns at once when no sender waits.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<WindowServer>(new WindowServer(fd, path));
}

WindowServer::~WindowServer() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

void WindowServer::ServeOne(const WindowHandler& handler) {
  // The accepted socket is blocking, but ReadAll polls before each recv, so the time limit still
  // holds.
  const int sender = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (sender < 0) return;
  WindowMessage record;
  if (ReadAll(sender, &record, sizeof record, kMessageWaitMs)) {
    const int64_t result =
        handler(record.message, static_cast<uintptr_t>(record.wParam), static_cast<intptr_t>(record.lParam));
    // If the write fails, the sender reads too little and its Send returns 0.
    WriteAll(sender, &result, sizeof result);
  }
  ::close(sender);
}

}  // namespace wb::platform::linuxos
