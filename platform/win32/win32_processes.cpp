/*
 * Wraps the process-status API, process termination and the shell's launch behind the Processes
 * port. ProcessIds lists ids into a caller-sized buffer. FirstModulePath opens one id for query
 * and read, and its ModulePathQuery tells which step stopped it. Terminate and LaunchHidden report
 * plain success, and the launch also returns the error code. Each call opens and closes its own
 * handle through UniqueHandle, so nothing is kept between calls.
 */
#include "platform/win32/win32_processes.h"

#include "platform/win32/win32_handles.h"

#include <psapi.h>
#include <shellapi.h>

namespace wb::platform::win32 {
namespace {

constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410
static_assert(kQueryAndRead == 0x410);
// PROCESS_ALL_ACCESS as it was before Vista: newer systems accept it too,
// while the newer value is refused by the older ones.
constexpr DWORD kAllAccessPreVista = 0x1F0FFF;
constexpr DWORD kModulePathChars = 260;
// Keep the process handle, show no error box of the shell's own.
constexpr ULONG kLaunchMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;  // 0x440
static_assert(kLaunchMask == 0x440);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SHELLEXECUTEINFOA) == 60);
#endif

}  // namespace

std::optional<std::vector<ProcessId>> Win32Processes::ProcessIds(size_t capacity) {
  std::vector<DWORD> ids(capacity);
  DWORD bytesReturned = 0;
  // The byte count grows with capacity. For example, a capacity of 1024 gives 4096 bytes, and 120
  // running processes come back as 480 bytes, which is 120 ids.
  if (!::EnumProcesses(ids.data(), static_cast<DWORD>(capacity * sizeof(DWORD)), &bytesReturned)) return std::nullopt;
  ids.resize(bytesReturned / sizeof(DWORD));
  return std::vector<ProcessId>(ids.begin(), ids.end());
}

ModulePathQuery Win32Processes::FirstModulePath(ProcessId id) {
  ModulePathQuery query;
  const UniqueHandle process{::OpenProcess(kQueryAndRead, FALSE, id)};
  if (!process) return query;  // kCannotOpen
  HMODULE firstModule = nullptr;
  DWORD bytesNeeded = 0;
  // One handle of room is enough, because only the first module listed is wanted. The call still
  // succeeds when there are more, reporting their full size in bytesNeeded.
  if (!::EnumProcessModules(process.Get(), &firstModule, sizeof(firstModule), &bytesNeeded)) {
    query.outcome = ModulePathQuery::Outcome::kNoModules;
    return query;
  }
  char path[kModulePathChars] = {};
  const DWORD length = ::GetModuleFileNameExA(process.Get(), firstModule, path, kModulePathChars);
  if (length == 0) {
    query.outcome = ModulePathQuery::Outcome::kPathFailed;
    query.errorCode = ::GetLastError();
    return query;
  }
  query.outcome = ModulePathQuery::Outcome::kFound;
  // A full buffer keeps one slot for the terminator, so a length of 260 keeps 259 characters.
  query.path.assign(path, length < kModulePathChars ? length : kModulePathChars - 1);
  return query;
}

bool Win32Processes::Terminate(ProcessId id) {
  const UniqueHandle process{::OpenProcess(kAllAccessPreVista, FALSE, id)};
  // The handle closes on return whether or not the termination succeeded, and the process ends
  // with exit code 0.
  return process && ::TerminateProcess(process.Get(), 0);
}

LaunchResult Win32Processes::LaunchHidden(const std::string& path) {
  SHELLEXECUTEINFOA launch{};
  launch.cbSize = sizeof(launch);
  launch.fMask = kLaunchMask;
  launch.lpFile = path.c_str();
  launch.nShow = SW_HIDE;
  if (!::ShellExecuteExA(&launch)) return {false, static_cast<uint32_t>(::GetLastError())};
  // SEE_MASK_NOCLOSEPROCESS hands the process handle to this call, so it is adopted here only to
  // be closed.
  const UniqueHandle started{launch.hProcess};  // not waited for
  return {true, 0};
}

}  // namespace wb::platform::win32
