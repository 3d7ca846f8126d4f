/*
 * Runs a raw pseudo-terminal master. Open creates it and links the slave's name at a fixed path,
 * and ClientPresent notices whether a program holds the slave. Reads and writes go through the
 * non-blocking master and never wait.
 */
#include "tools/receiver_model/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wb::receiver::tool {

// The link is removed only if Open got as far as making it.
PtyLine::~PtyLine() {
  if (!linkPath_.empty()) unlink(linkPath_.c_str());
  if (master_ >= 0) close(master_);
}

bool PtyLine::Open(const std::string& linkPath, std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    error = std::string("ptsname: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;

  // Raw: no echo, no line editing, no CR/LF translation, 8 data bits; the
  // line speed is set for programs that read it back.
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) {
    error = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&settings);
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(master_, TCSANOW, &settings) != 0) {
    error = std::string("tcsetattr: ") + std::strerror(errno);
    return false;
  }

  // Whatever was at the path is removed first, because symlink fails on an existing name.
  unlink(linkPath.c_str());
  if (symlink(slavePath_.c_str(), linkPath.c_str()) != 0) {
    error = "cannot link " + linkPath + ": " + std::strerror(errno);
    return false;
  }
  linkPath_ = linkPath;
  return true;
}

// A zero-timeout poll: the master shows POLLHUP while nobody has the slave open. On the change
// from present to absent both queues are flushed, so the next client gets no stale bytes.
bool PtyLine::ClientPresent() {
  pollfd fd{master_, POLLIN, 0};
  poll(&fd, 1, 0);
  const bool present = (fd.revents & POLLHUP) == 0;
  if (clientPresent_ && !present) tcflush(master_, TCIOFLUSH);
  clientPresent_ = present;
  return present;
}

std::vector<uint8_t> PtyLine::ReadAvailable() {
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // O_NONBLOCK makes read return at once when empty instead of blocking.
    if (n <= 0) break;  // EAGAIN: nothing more; EIO: the client left
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// Writes nothing until ClientPresent has seen a client. On a full buffer the rest is dropped, not
// retried.
size_t PtyLine::Write(const std::vector<uint8_t>& bytes) {
  if (!clientPresent_) return 0;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;  // the client's input buffer is full
    written += static_cast<size_t>(n);
  }
  return written;
}

}  // namespace wb::receiver::tool
