/*
 * Implements the Linux clock, event, thread, process-exit, diagnostics, sound, notice and file
 * ports using only the C library and the C++ standard library. Time comes from CLOCK_MONOTONIC as
 * a 32-bit millisecond count, and events are a flag guarded by a mutex and a condition variable.
 * Debug lines pass through GbkToUtf8 and go to standard error in whole writes, and notices become
 * such lines. File paths are translated between the core's backslash form and POSIX form by the
 * functions of linux_names.
 */
#include "platform/linux/linux_basic_ports.h"

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/linux/linux_names.h"
#include "platform/stdio/stdio_files.h"

namespace wb::platform::linuxos {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The flag stays set for a manual-reset event until Reset. For an auto-reset event, the waiter
// that consumes it in Wait clears it.
class LinuxEvent final : public Event {
 public:
  LinuxEvent(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}
  void Set() override {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    // An auto-reset event releases one waiter per Set.
    if (manualReset_) {
      wake_.notify_all();
    } else {
      wake_.notify_one();
    }
  }
  void Reset() override {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool Wait(uint32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    // The predicate form of waiting rechecks set_ after every wakeup, so a spurious wakeup is
    // ignored and a Set made before Wait is still seen.
    const auto isSet = [this] { return set_; };
    if (timeoutMs == Clock::kInfinite) {
      wake_.wait(lock, isSet);
    } else if (!wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
      return false;
    }
    // The flag is cleared under the mutex, so only one waiter consumes each Set of an auto-reset
    // event; any other waiter that wakes sees false and keeps waiting.
    if (!manualReset_) set_ = false;
    return true;
  }

 private:
  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool set_;
};

void SleepMs(uint32_t ms) {
  // The milliseconds are split into seconds and nanoseconds; for example, 1500 ms becomes 1 s and
  // 500000000 ns.
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept time back into remaining, so after a signal the sleep resumes for
  // only what is left.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// One write(2) per line, so that lines of several threads never interleave.
void WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    // An interrupted write is retried; any other error, or a write of zero bytes, drops the rest
    // of the text.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

uint32_t LinuxClock::TickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The 64-bit millisecond count is truncated to 32 bits, so the tick wraps after 2^32 ms (about
  // 49.7 days), and callers must compare differences of ticks.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void LinuxClock::Sleep(uint32_t ms) { SleepMs(ms); }

std::unique_ptr<Event> LinuxClock::CreateEvent(bool manualReset, bool initiallySet) {
  return std::make_unique<LinuxEvent>(manualReset, initiallySet);
}

// The name is ignored, and the thread is detached, so nothing ever joins it.
bool LinuxThreads::Start(std::string, std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void LinuxProcessExit::Exit(int exitCode) {
  // _exit skips stdio's own flushing at exit, so buffered output is written out here first.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(exitCode);
}

std::string GbkToUtf8(std::string_view text) {
  // Pure ASCII text is returned as it is, without opening a converter.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(text);
  iconv_t converter = ::iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string input(text);
  // Each two-byte GBK character becomes at most three UTF-8 bytes, and each ASCII byte stays one
  // byte, so twice the input size plus four is enough room.
  std::string output(text.size() * 2 + 4, '\0');
  char* in = input.data();
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  const size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
  ::iconv_close(converter);
  // Any conversion error, such as an invalid or incomplete sequence, returns the original bytes
  // unchanged.
  if (result == static_cast<size_t>(-1)) return std::string(text);
  // outLeft is the room iconv did not use, so this trims the output to the converted bytes.
  output.resize(output.size() - outLeft);
  return output;
}

void LinuxDiagnostics::DebugLine(std::string_view text) {
  std::string line = programName_ + ": " + GbkToUtf8(text);
  // The line is never empty, because the name and ": " come first, so back() always has a
  // character to read.
  if (line.back() != '\n') line.push_back('\n');
  WriteWhole(STDERR_FILENO, line);
}

void LinuxDiagnostics::StandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The frequency is ignored.
void LinuxSound::Beep(uint32_t, uint32_t durationMs) { SleepMs(durationMs); }

void LinuxNotices::MessageBox(std::string_view text, std::string_view caption) {
  diagnostics_.DebugLine("message box \"" + std::string(caption) + "\": " + std::string(text));
}

std::unique_ptr<ByteSource> LinuxFiles::OpenForReading(const std::string& path) {
  return stdio::OpenForReading(PosixPathOf(path));
}

bool LinuxFiles::IsWritable(const std::string& path) { return stdio::IsWritable(PosixPathOf(path)); }

std::string LinuxFiles::ModulePath() {
  char buffer[4096] = {};
  // readlink returns the byte count and adds no terminator, so the length is passed along
  // explicitly.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // When /proc/self/exe cannot be read, the module path is empty.
  if (length <= 0) return {};
  return PortPathOf(std::string_view(buffer, static_cast<size_t>(length)));
}

}  // namespace wb::platform::linuxos
