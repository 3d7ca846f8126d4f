// Exercises the Win32 ports that need no device and no user: waits, threads,
// shared memory, the single-instance lock and the files beside the program.
// Prints one line per check and "N passed, N failed"; the exit code is the
// number of failures.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/win32_api.h"
#include "platform/win32/win32_os.h"
#include "shared/shared_block.h"

namespace {

using wb::platform::Os;

// Counts passes and failures over the whole run. Failed() becomes the exit code, so zero means
// every check passed.
class Checks {
 public:
  // Prints one "pass" or "FAIL" line with the description and adds one to the matching counter, so
  // each call is exactly one line and one count.
  void Expect(bool ok, const char* what) {
    std::printf("%s  %s\n", ok ? "pass" : "FAIL", what);
    (ok ? passed_ : failed_) += 1;
  }
  int Failed() const { return failed_; }
  void Summary() const { std::printf("%d passed, %d failed\n", passed_, failed_); }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

// Names of our own, so the smoke run never meets a running suite.
std::string TestName(const char* stem) {
  // The process id keeps two runs apart as well, e.g. "WbPortsSmoke_Block_1234" for stem "Block"
  // in process 1234.
  return std::string("WbPortsSmoke_") + stem + "_" + std::to_string(::GetCurrentProcessId());
}

// From the checks below, the arguments read as (manual reset, initially set): (false, false) gives
// an auto-reset event that starts unsignalled.
void CheckClock(Os& os, Checks& checks) {
  auto autoReset = os.clock.CreateEvent(false, false);
  const uint32_t start = os.clock.TickCount();
  checks.Expect(!autoReset->Wait(60), "an unsignalled event times out");
  // The lower bound is 40 rather than 60 to leave room for tick granularity. The unsigned
  // subtraction stays right even if the tick count wraps during the wait.
  checks.Expect(os.clock.TickCount() - start >= 40, "the time-out takes about its time");
  autoReset->Set();
  checks.Expect(autoReset->Wait(0), "a set event is signalled");
  // The successful Wait(0) above consumed the signal of the auto-reset event, so a second zero
  // wait must fail.
  checks.Expect(!autoReset->Wait(0), "an auto-reset event releases one waiter");

  auto manualReset = os.clock.CreateEvent(true, true);
  checks.Expect(manualReset->Wait(0) && manualReset->Wait(0), "a manual-reset event stays set");
  manualReset->Reset();
  checks.Expect(!manualReset->Wait(0), "Reset clears a manual-reset event");
}

void CheckThreads(Os& os, Checks& checks) {
  auto done = os.clock.CreateEvent(true, false);
  // The thread body captures the Event by reference, while `done` keeps owning it.
  wb::platform::Event& doneRef = *done;
  const bool started = os.threads.Start("smoke", [&doneRef] { doneRef.Set(); });
  // The && short-circuits, so a thread that failed to start is never waited for.
  checks.Expect(started && done->Wait(2000), "a started thread runs its body");
}

void CheckSharedMemory(Os& os, Checks& checks) {
  const std::string name = TestName("Block");
  auto created = os.sharedMemory.Create(name, wb::shared::kBlockSize, wb::shared::kBlockProtection);
  checks.Expect(created.size() == wb::shared::kBlockSize, "Create maps a block of the asked size");
  // An empty view ends the check here, so the later checks never read through it.
  if (created.empty()) return;
  bool allZero = true;
  for (std::byte b : created) allZero = allZero && b == std::byte{0};
  checks.Expect(allZero, "a new block is all zero");

  auto opened = os.sharedMemory.Open(name, wb::shared::kBlockSize);
  // Different data pointers show that Open mapped a separate view instead of handing back the
  // first one.
  checks.Expect(!opened.empty() && opened.data() != created.data(), "Open maps a second view of it");
  if (opened.empty()) return;
  wb::shared::SharedBlock writer{created};
  wb::shared::SharedBlock reader{opened};
  writer.SetPreMode(wb::shared::PreMode::kRunning);
  writer.SetBoardPresentByte(0xFE);
  // kRunning must read back as 9 through the other view, and 0xFE must reach the byte field,
  // proving both views share one set of bytes.
  checks.Expect(reader.PreModeValue() == 9 && reader.BoardPresentByte() == 0xFE, "the views share their bytes");

  // Still seeing 9 shows that a second Create kept the existing contents instead of zeroing them.
  auto again = os.sharedMemory.Create(name, wb::shared::kBlockSize, wb::shared::kBlockProtection);
  checks.Expect(!again.empty() && wb::shared::SharedBlock{again}.PreModeValue() == 9,
                "Create on an existing name opens that block");
  checks.Expect(os.sharedMemory.OpenExisting(TestName("Missing"), wb::shared::kBlockSize).outcome ==
                    wb::platform::OpenedBlock::Outcome::kNoMapping,
                "Open of a missing block finds no mapping");
  // The name exists but the view is twice its size, so the outcome must be kNoView rather than
  // kNoMapping.
  checks.Expect(os.sharedMemory.OpenExisting(name, 2 * wb::shared::kBlockSize).outcome ==
                    wb::platform::OpenedBlock::Outcome::kNoView,
                "a view larger than the block cannot be mapped");
}

void CheckInstanceLock(Os& os, Checks& checks) {
  const std::string name = TestName("Mutex");
  checks.Expect(os.instanceLock.AcquireSingleInstance(name), "the first instance lock is taken");
  checks.Expect(!os.instanceLock.AcquireSingleInstance(name), "a second lock of the same name is refused");
}

void CheckFiles(Os& os, Checks& checks) {
  const std::string modulePath = os.files.ModulePath();
  std::printf("      module path: %s\n", modulePath.c_str());
  const char* suffix = "ports_smoke.exe";
  // The size test keeps the suffix pointer inside the string. _stricmp ignores case, so
  // "PORTS_SMOKE.EXE" passes too.
  checks.Expect(modulePath.size() > std::strlen(suffix) &&
                    _stricmp(modulePath.c_str() + modulePath.size() - std::strlen(suffix), suffix) == 0 &&
                    modulePath.find('\\') != std::string::npos,
                "ModulePath names this executable with backslashes");

  auto source = os.files.OpenForReading(modulePath);
  char header[2] = {};
  // An executable file starts with the bytes "MZ", so this tests both OpenForReading and Read.
  checks.Expect(source && source->Read(header, sizeof(header)) == 2 && header[0] == 'M' && header[1] == 'Z',
                "the module reads back as an executable");
  checks.Expect(os.files.OpenForReading(modulePath + ".missing") == nullptr, "a missing file does not open");
  checks.Expect(!os.files.IsWritable(modulePath + ".missing"), "a missing file is not writable");

  // The scratch file sits beside the program with one byte written. It is removed after the check
  // whatever the outcome.
  const std::string scratch = modulePath + ".smoke.tmp";
  if (std::FILE* file = std::fopen(scratch.c_str(), "wb")) {
    std::fputs("5", file);
    std::fclose(file);
  }
  checks.Expect(os.files.IsWritable(scratch), "an ordinary file is writable");
  std::remove(scratch.c_str());
}

void CheckDesktopQueries(Os& os, Checks& checks) {
  checks.Expect(os.windows.FindByTitle(TestName("NoSuchWindow")) == wb::platform::kNoWindow,
                "no window has a made-up title");
  checks.Expect(os.serialPorts.Open("//./com250") == nullptr, "an absent serial port does not open");
  // Informational only: the answers depend on the machine.
  const auto size = os.screen.PrimarySize();
  std::printf("      screen %dx%d, %zu HID interfaces readable\n", size.width, size.height,
              os.hidBus.Enumerate().size());
  os.diagnostics.DebugLine("ports_smoke: debug output reached\n");
}

}  // namespace

// The checks run in a fixed order, and each one prints its own lines before the summary.
int main() {
  wb::platform::win32::Win32Os win32;
  Os& os = win32.Ports();
  Checks checks;
  CheckClock(os, checks);
  CheckThreads(os, checks);
  CheckSharedMemory(os, checks);
  CheckInstanceLock(os, checks);
  CheckFiles(os, checks);
  CheckDesktopQueries(os, checks);
  checks.Summary();
  // Through the exit port, so its exit code is checked as well.
  os.processExit.Exit(checks.Failed());
}
