// zelvoctl: the Linux suite's control in place of the tray application.
//
//   zelvoctl status              what runs, `preMode`, the receiver's heartbeat
//   zelvoctl start               the shared block with the tray's start-up
//                                values and HW.txt's, then zelvo beside it
//   zelvoctl stop                closes the calibration screen and zelvo (which
//                                ends the driver), then removes the block
//   zelvoctl calibrate 9|12      the full-screen calibration screen, while the
//                                driver tracks
//   zelvoctl autostart on|off|status
//                                start with the desktop session (XDG autostart)
#include <semaphore.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/linux_names.h"
#include "platform/linux/linux_os.h"
#include "platform/linux/linux_shared_memory.h"
#include "platform/linux/linux_ui_loop.h"
#include "shared/shared_block.h"
#include "tray/supervisor_process.h"
#include "tray/linux/calibration_session.h"
#include "tray/linux/sdl_tray_ports.h"
#include "tray/tray_resources.h"

namespace {

namespace fs = std::filesystem;
using wb::platform::Os;
using wb::platform::linuxos::LinuxOs;
namespace names = wb::shared::names;

// Name of the user's own entry, placed in the folder UserAutostartFolder returns; the system entry
// at kSystemAutostart is only read, never written.
constexpr const char* kAutostartFile = "zelvo.desktop";
constexpr const char* kSystemAutostart = "/etc/xdg/autostart/zelvo.desktop";

int Usage() {
  std::fputs(
      "usage: zelvoctl status | start | stop | calibrate 9|12 | autostart on|off|status\n"
      "       zelvoctl version\n",
      stderr);
  // Exit code 2 marks a usage error; the commands themselves return 0, 1 or 3.
  return 2;
}

std::optional<wb::shared::SharedBlock> OpenBlock(Os& os) {
  const wb::platform::OpenedBlock opened = os.sharedMemory.OpenExisting(wb::shared::kBlockName, wb::shared::kBlockSize);
  // Any outcome other than kMapped is reported as no block.
  if (opened.outcome != wb::platform::OpenedBlock::Outcome::kMapped) return std::nullopt;
  return wb::shared::SharedBlock(opened.view);
}

// The driver program that runs in this session, by its module path as the
// supervisor looks for it.
const char* RunningDriver(Os& os) {
  const auto ids = os.processes.ProcessIds(1u << 20);
  // The answer is "unknown" when the process list cannot be read. Otherwise the first process
  // whose first module path contains a driver's executable name decides, with the HID name tested
  // before the serial one; processes whose module cannot be read are skipped.
  if (!ids) return "unknown";
  for (const wb::platform::ProcessId id : *ids) {
    const wb::platform::ModulePathQuery module = os.processes.FirstModulePath(id);
    if (module.outcome != wb::platform::ModulePathQuery::Outcome::kFound) continue;
    if (module.path.find(names::kHidDriverExe) != std::string::npos) return "zelvohid";
    if (module.path.find(names::kSerialDriverExe) != std::string::npos) return "zelvocom";
  }
  return "none";
}

// 3031 to "Marlet_Receiver", then the named signal it sets, taken again.
bool SerialDriverAnswers(LinuxOs& linux, Os& os) {
  const wb::platform::WindowId window = os.windows.FindByTitle(names::kSerialMessageWindowTitle);
  // False when the serial driver's window is missing, when the named semaphore cannot be opened,
  // or when it is not set at the moment of the check.
  if (window == wb::platform::kNoWindow) return false;
  os.windows.Send(window, wb::shared::kResponseSignalMessage, 0, 0);
  const std::string name = wb::platform::linuxos::SessionObjectName(linux.RuntimeFolder(), names::kResponseEvent);
  sem_t* signal = ::sem_open(name.c_str(), 0);
  if (signal == SEM_FAILED) return false;
  // sem_trywait does not block and takes the signal when it succeeds, so a set signal is consumed
  // by this check.
  const bool set = ::sem_trywait(signal) == 0;
  ::sem_close(signal);
  return set;
}

int Status(LinuxOs& linux, Os& os) {
  const bool supervisor = os.windows.FindByTitle(names::kSupervisorWindowTitle) != wb::platform::kNoWindow;
  std::printf("supervisor: %s\n", supervisor ? "running" : "not running");
  std::printf("driver: %s\n", RunningDriver(os));
  const std::optional<wb::shared::SharedBlock> block = OpenBlock(os);
  if (!block) {
    std::printf("shared block: none (zelvoctl start makes it)\n");
    // The exit code depends only on the supervisor window: 0 when it exists and 3 when it does
    // not, with or without a block.
    return supervisor ? 0 : 3;
  }
  const int32_t preMode = block->PreModeValue();
  std::printf("preMode: %d (%s)\n", preMode, wb::shared::PreModeName(preMode));
  std::printf("heartbeat byte: %u\n", static_cast<unsigned>(block->BoardPresentByte()));
  std::printf("serial driver's answer to 3031: %s\n", SerialDriverAnswers(linux, os) ? "yes" : "none");
  std::printf("calibration screen: %s\n",
              os.windows.FindByTitle(names::kCalibrationWindowTitle) != wb::platform::kNoWindow ? "open" : "closed");
  return supervisor ? 0 : 3;
}

int Start(Os& os) {
  // A running supervisor is left alone, and the block is not rewritten.
  if (os.windows.FindByTitle(names::kSupervisorWindowTitle) != wb::platform::kNoWindow) {
    std::puts("zelvo already runs");
    return 0;
  }
  // The block must exist with its start-up and HW.txt values before the supervisor starts, since
  // the SupervisorProcess is built on it.
  std::optional<wb::shared::SharedBlock> block = wb::tray::CreateSharedBlock(os);
  if (!block) {
    std::fputs("zelvoctl: the shared block cannot be made\n", stderr);
    return 1;
  }
  wb::tray::SupervisorProcess supervisor(os, *block);
  if (!supervisor.Start()) {
    std::fputs("zelvoctl: zelvo cannot be started (is it installed beside zelvoctl?)\n", stderr);
    return 1;
  }
  std::puts("zelvo started");
  return 0;
}

int Stop(LinuxOs& linux, Os& os) {
  const wb::platform::WindowId screen = os.windows.FindByTitle(names::kCalibrationWindowTitle);
  // The calibration screen is asked to close before the supervisor, and the block name is removed
  // last.
  if (screen != wb::platform::kNoWindow) os.windows.Send(screen, wb::tray::message::kClose, 0, 0);
  wb::shared::PrivateBlock spare;
  std::optional<wb::shared::SharedBlock> block = OpenBlock(os);
  // When no block opens, the memory of a local PrivateBlock is given instead, so the supervisor
  // can still be adopted and closed.
  wb::tray::SupervisorProcess supervisor(os, block.value_or(wb::shared::SharedBlock(spare.Memory())));
  supervisor.Adopt();
  supervisor.Stop();
  linux.SharedMemory().Remove(wb::shared::kBlockName);
  std::puts("zelvo stopped");
  return 0;
}

int Calibrate(LinuxOs& linux, Os& os, const std::string& points) {
  // Only "9" and "12" are accepted; anything else, including a missing argument, prints the usage
  // and returns 2.
  if (points != "9" && points != "12") return Usage();
  std::optional<wb::shared::SharedBlock> block = OpenBlock(os);
  if (!block || block->PreModeValue() != static_cast<int32_t>(wb::shared::PreMode::kRunning)) {
    std::fprintf(stderr, "zelvoctl: calibration needs a tracking driver (preMode 9, now %d)\n",
                 block ? block->PreModeValue() : -1);
    return 3;
  }
  // Termination signals arrive as close requests, which the session passes to the screen's close
  // rule.
  linux.UiLoop().CloseOnTerminationSignals();
  wb::tray::linuxshell::SdlTrayPorts sdl(linux.UiLoop(), os.files);
  // 9 points gives 3 columns by 3 rows, and 12 points gives 4 columns by 3 rows.
  const wb::tray::GridChoice grid = points == "9" ? wb::tray::GridChoice{3, 3} : wb::tray::GridChoice{4, 3};
  wb::tray::CalibrationSession session(os, sdl.Ports(), *block, grid);
  // Start checks preMode again through the supervisor, so a driver that left kRunning in the
  // meantime also ends with 3.
  if (!session.Start()) return 3;
  // Pump-timer events drain SDL's input, and every other event goes to the session, whose Finish
  // quits the loop.
  os.uiLoop.Run([&](const wb::platform::UiEvent& event) {
    if (event.kind == wb::platform::UiEvent::Kind::kTimer &&
        event.timerId == wb::tray::linuxshell::SdlTrayPorts::kPumpTimer) {
      return sdl.Pump();
    }
    session.OnUiEvent(event);
  });
  // A loop that ended without the screen reporting an end counts as cancelled and exits with 1.
  const bool ok = session.Result().value_or(false);
  std::puts(ok ? "calibration screen closed" : "calibration cancelled");
  return ok ? 0 : 1;
}

fs::path UserAutostartFolder() {
  // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise the folder is
  // HOME/.config/autostart, rooted at / when HOME is unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return fs::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/") / ".config" / "autostart";
}

// The user's own entry of the same name overrides the system's; Hidden=true
// in it turns the start off.
int Autostart(Os& os, const std::string& choice) {
  const fs::path entry = UserAutostartFolder() / kAutostartFile;
  if (choice == "status") {
    std::ifstream user(entry);
    std::stringstream text;
    text << user.rdbuf();
    // With a user entry that opens, autostart is on unless the entry holds Hidden=true; without
    // one, it is on exactly when the system entry exists.
    const bool on = user ? text.str().find("Hidden=true") == std::string::npos : fs::exists(kSystemAutostart);
    std::printf("autostart: %s\n", on ? "on" : "off");
    return 0;
  }
  if (choice != "on" && choice != "off") return Usage();
  std::error_code error;
  fs::create_directories(entry.parent_path(), error);
  std::string program = os.files.ModulePath();
  // Backslashes from the module path become slashes in the Exec line.
  for (char& c : program) c = c == '\\' ? '/' : c;
  std::ofstream file(entry);
  // "on" writes enabled true and Hidden=false; "off" writes the reverse, which overrides a system
  // entry of the same name.
  file << "[Desktop Entry]\nType=Application\nName=Zelvo whiteboard drivers\n"
       << "Exec=" << program << " start\n"
       << "NoDisplay=true\nX-GNOME-Autostart-enabled=" << (choice == "on" ? "true" : "false") << "\n"
       << "Hidden=" << (choice == "on" ? "false" : "true") << "\n";
  if (!file.flush()) {
    std::fprintf(stderr, "zelvoctl: %s cannot be written\n", entry.c_str());
    return 1;
  }
  std::printf("autostart: %s (%s)\n", choice.c_str(), entry.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // A missing second argument becomes an empty string, which calibrate and autostart reject with
  // the usage.
  const std::string argument = argc > 2 ? argv[2] : "";
  if (command == "version") {
    std::puts("zelvoctl " WB_VERSION_TEXT);
    return 0;
  }
  LinuxOs linux("zelvoctl");
  Os& os = linux.Ports();
  if (command == "status") return Status(linux, os);
  if (command == "start") return Start(os);
  if (command == "stop") return Stop(linux, os);
  if (command == "calibrate") return Calibrate(linux, os, argument);
  if (command == "autostart") return Autostart(os, argument);
  return Usage();
}
