#pragma once
// The Linux ports that need nothing but the C library: the monotonic clock
// and events, threads and the end of the process, diagnostics on standard
// error, sound as a wait, notices as lines, power as nothing, data files.
#include <string>

#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/files.h"
#include "platform/ports/pointer.h"
#include "platform/ports/threads.h"
#include "platform/ports/user_signals.h"

namespace wb::platform::linuxos {

class LinuxClock final : public Clock {
 public:
  uint32_t TickCount() override;
  void Sleep(uint32_t ms) override;
  std::unique_ptr<Event> CreateEvent(bool manualReset, bool initiallySet) override;
};

class LinuxThreads final : public Threads {
 public:
  bool Start(std::string name, std::function<void()> body) override;
};

// Flushes the standard streams and ends the process with `_exit`, as
// ExitProcess ends a Windows program without unwinding its threads. Window
// sockets it leaves behind refuse connections, which reads as no window.
class LinuxProcessExit final : public ProcessExit {
 public:
  [[noreturn]] void Exit(int exitCode) override;
};

// Debug lines go to standard error, one write per line, after the program's
// name: "zelvohid: USB: Data file ok.". The supervisor's lines are GBK bytes
// (as the Windows debugger receives them); here they become UTF-8 so that a
// terminal and the journal show them.
class LinuxDiagnostics final : public Diagnostics {
 public:
  explicit LinuxDiagnostics(std::string programName) : programName_(std::move(programName)) {}
  void DebugLine(std::string_view text) override;
  void StandardOutput(std::string_view text) override;

 private:
  std::string programName_;
};

// Text with bytes above 0x7F read as GBK and written as UTF-8; text that is
// no GBK stays as it is.
std::string GbkToUtf8(std::string_view text);

// No PC speaker is at hand in a desktop session: a beep is its duration's wait.
class LinuxSound final : public Sound {
 public:
  void Beep(uint32_t frequencyHz, uint32_t durationMs) override;
};

// A message box of a windowless program is a line on standard error (the
// journal under systemd); nobody has to dismiss it.
class LinuxNotices final : public Notices {
 public:
  explicit LinuxNotices(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void MessageBox(std::string_view text, std::string_view caption) override;

 private:
  Diagnostics& diagnostics_;
};

// Injected input counts as user activity to X servers and compositors, so
// nothing more keeps the screen awake.
class LinuxPower final : public Power {
 public:
  void SetThreadExecutionState(uint32_t) override {}
};

class LinuxFiles final : public Files {
 public:
  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override;
  bool IsWritable(const std::string& path) override;
  // /proc/self/exe in the core's form (PortPathOf).
  std::string ModulePath() override;
};

}  // namespace wb::platform::linuxos
