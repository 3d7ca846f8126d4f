/*
 * ProcProcesses lists and controls processes through /proc and posix_spawn. FirstModulePath first
 * checks that the process's environment names this session's runtime directory, then reads its exe
 * link and hands it back in the core's path form. Terminate sends SIGKILL. LaunchHidden converts
 * the core's path back, spawns the program with no arguments, and arranges that exited children
 * are reaped without a wait.
 */
#include "platform/linux/linux_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/linux/linux_names.h"

extern char** environ;

namespace wb::platform::linuxos {

// Only all-digit entries are taken, up to `capacity` ids, so a capacity of 0 yields an empty list.
// nullopt comes only when the directory cannot be opened.
std::optional<std::vector<ProcessId>> ProcProcesses::ProcessIds(size_t capacity) {
  DIR* directory = ::opendir(procRoot_.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<ProcessId> ids;
  while (const dirent* entry = ::readdir(directory)) {
    if (ids.size() >= capacity) break;
    const std::string_view name(entry->d_name);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    ids.push_back(static_cast<ProcessId>(std::strtoul(entry->d_name, nullptr, 10)));
  }
  ::closedir(directory);
  return ids;
}

bool ProcProcesses::InThisSession(ProcessId id) {
  // environ holds NUL-separated NAME=value entries, and only the first XDG_RUNTIME_DIR entry
  // decides. An unreadable file, such as another user's process, counts as outside the session.
  std::ifstream file(procRoot_ + "/" + std::to_string(id) + "/environ", std::ios::binary);
  if (!file) return false;
  const std::string environment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string wanted = "XDG_RUNTIME_DIR=" + runtimeDirectory_;
  size_t at = 0;
  while (at < environment.size()) {
    size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    std::string_view entry(environment.data() + at, end - at);
    at = end + 1;
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) continue;
    while (entry.size() > wanted.size() && entry.back() == '/') entry.remove_suffix(1);
    // Trailing slashes are trimmed first, but never below the wanted length, so
    // "XDG_RUNTIME_DIR=/run/user/1000//" matches a runtime directory of "/run/user/1000".
    return entry == wanted;
  }
  // Without the variable a process belongs to the fallback directory's session.
  return runtimeDirectory_.rfind("/tmp/zelvo-", 0) == 0;
}

ModulePathQuery ProcProcesses::FirstModulePath(ProcessId id) {
  ModulePathQuery query;
  if (!InThisSession(id)) return query;  // kCannotOpen
  char buffer[4096] = {};
  // readlink does not terminate its output, so the returned length bounds the string.
  const ssize_t length = ::readlink((procRoot_ + "/" + std::to_string(id) + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (length < 0) {
    // A kernel thread or a zombie has no executable; a process we may not
    // look into cannot be opened.
    query.outcome = errno == ENOENT ? ModulePathQuery::Outcome::kNoModules : ModulePathQuery::Outcome::kCannotOpen;
    return query;
  }
  std::string path(buffer, static_cast<size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";  // replaced while running: still that program
  // Worked example: "/usr/lib/zelvo/zelvohid (deleted)" becomes "/usr/lib/zelvo/zelvohid".
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  query.outcome = ModulePathQuery::Outcome::kFound;
  query.path = PortPathOf(path);
  return query;
}

bool ProcProcesses::Terminate(ProcessId id) {
  // pid 0 would signal the whole process group, and ids above INT32_MAX would turn into negative
  // pids that signal groups, so both are refused.
  if (id == 0 || id > static_cast<ProcessId>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

LaunchResult ProcProcesses::LaunchHidden(const std::string& path) {
  // The static initialiser runs once, even with concurrent callers. Ignoring SIGCHLD makes the
  // kernel reap exited children, so none are left as zombies.
  static const bool reaping = [] {
    ::signal(SIGCHLD, SIG_IGN);
    return true;
  }();
  (void)reaping;
  const std::string program = PosixPathOf(path);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its standard output joins its debug lines: a caller that reads ours
  // (`$(zelvoctl start)`) must not wait for a program that never ends.
  ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  ::posix_spawnattr_init(&attributes);
  // An ignored SIGCHLD survives exec, so the child gets it back at default, and its signal mask is
  // cleared.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn's error number is returned as the failure code.
  if (error != 0) return {false, static_cast<uint32_t>(error)};
  return {true, 0};
}

}  // namespace wb::platform::linuxos
