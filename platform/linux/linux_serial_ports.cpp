#include "platform/linux/linux_serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/linux/linux_names.h"

namespace wb::platform::linuxos {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr uint32_t kMaxDword = SerialTimeouts::kMaxDword;

speed_t SpeedFor(uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

}  // namespace

TermiosSerialPort::~TermiosSerialPort() {
  ::ioctl(fd_, TIOCNXCL);  // the next program may open the port again
  ::close(fd_);
}

bool TermiosSerialPort::ReadState() {
  termios state{};
  stateRead_ = ::tcgetattr(fd_, &state) == 0;
  return stateRead_;
}

bool TermiosSerialPort::ApplyLineSettings(const SerialLineSettings& settings) {
  termios state{};
  if (::tcgetattr(fd_, &state) != 0) return false;
  const speed_t speed = SpeedFor(settings.baudRate);
  if (speed == B0 || settings.dataBits != 8) return false;
  ::cfmakeraw(&state);
  ::cfsetispeed(&state, speed);
  ::cfsetospeed(&state, speed);
  state.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS | PARENB);
  state.c_cflag |= CS8 | CLOCAL | CREAD;
  if (!settings.oneStopBit) state.c_cflag |= CSTOPB;
  // Only checking is switched, as with fParity: the line keeps no parity bit.
  if (settings.parityCheck) state.c_iflag |= INPCK;
  state.c_cc[VMIN] = 0;
  state.c_cc[VTIME] = 0;
  return ::tcsetattr(fd_, TCSANOW, &state) == 0;
}

bool TermiosSerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
  timeouts_ = timeouts;
  return true;
}

// The kernel's queues have their own sizes; asking for others changes nothing.
bool TermiosSerialPort::SetupQueues(uint32_t, uint32_t) { return true; }

bool TermiosSerialPort::SetEventMask(uint32_t) { return true; }

int TermiosSerialPort::Write(const uint8_t* bytes, size_t count) {
  const uint64_t limitMs =
      static_cast<uint64_t>(timeouts_.writeTotalTimeoutMultiplier) * count + timeouts_.writeTotalTimeoutConstant;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
  size_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(fd_, bytes + done, count - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return done > 0 ? static_cast<int>(done) : -1;
    if (limitMs != 0 && RemainingMs(deadline) == 0) break;
    pollfd wait{fd_, POLLOUT, 0};
    ::poll(&wait, 1, limitMs == 0 ? -1 : RemainingMs(deadline));
  }
  return static_cast<int>(done);
}

bool TermiosSerialPort::WaitReadable(int waitMs) {
  pollfd wait{fd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wait, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

int TermiosSerialPort::ReadAvailable(uint8_t* buffer, size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) {
      // In raw mode an empty line also reads 0; only a hang-up is the end.
      pollfd check{fd_, POLLIN, 0};
      if (::poll(&check, 1, 0) > 0 && (check.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    break;  // EIO: the other end (a pty's master, a USB adapter) is gone
  }
  lineGone_ = true;
  return -1;
}

// ReadFile under COMMTIMEOUTS:
// - interval MAXDWORD, multiplier and constant 0: at once with what is there;
// - interval and multiplier MAXDWORD, constant between: at once with what is
//   there, else the first byte to come within the constant;
// - otherwise until `capacity` bytes came, the total (multiplier * capacity +
//   constant; none when both are 0) ran out, or the interval passed after a byte.
int TermiosSerialPort::Read(uint8_t* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  const SerialTimeouts& t = timeouts_;
  if (t.readIntervalTimeout == kMaxDword && t.readTotalTimeoutMultiplier == 0 && t.readTotalTimeoutConstant == 0) {
    return ReadAvailable(buffer, capacity);
  }
  if (t.readIntervalTimeout == kMaxDword && t.readTotalTimeoutMultiplier == kMaxDword &&
      t.readTotalTimeoutConstant != 0 && t.readTotalTimeoutConstant != kMaxDword) {
    const int now = ReadAvailable(buffer, capacity);
    if (now != 0) return now;
    if (!WaitReadable(static_cast<int>(std::min<uint32_t>(t.readTotalTimeoutConstant, INT_MAX)))) return 0;
    return lineGone_ ? -1 : ReadAvailable(buffer, capacity);
  }
  const uint64_t totalMs = static_cast<uint64_t>(t.readTotalTimeoutMultiplier) * capacity + t.readTotalTimeoutConstant;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);
  const bool intervalLimit = t.readIntervalTimeout != 0 && t.readIntervalTimeout != kMaxDword;
  size_t got = 0;
  while (got < capacity) {
    int waitMs = totalMs == 0 ? -1 : RemainingMs(deadline);
    if (got > 0 && intervalLimit) {
      const int interval = static_cast<int>(std::min<uint32_t>(t.readIntervalTimeout, INT_MAX));
      waitMs = waitMs < 0 ? interval : std::min(waitMs, interval);
    }
    if (!WaitReadable(waitMs)) break;
    const int now = ReadAvailable(buffer + got, capacity - got);
    if (now < 0 || lineGone_) return got > 0 ? static_cast<int>(got) : -1;
    got += static_cast<size_t>(now);
    if (totalMs != 0 && RemainingMs(deadline) == 0) break;
  }
  return static_cast<int>(got);
}

std::unique_ptr<SerialPort> TermiosSerialPorts::Open(const std::string& name) {
  const std::optional<std::string> node = ComPortDevice(name, deviceRoot_);
  if (!node) return nullptr;
  const int fd = ::open(node->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // No sharing: a port another program holds does not open.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TermiosSerialPort>(fd);
}

}  // namespace wb::platform::linuxos
