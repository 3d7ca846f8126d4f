#include "platform/win32/win32_threads.h"

#include <cstdio>
#include <memory>

#include "platform/win32/win32_handles.h"

namespace wb::platform::win32 {
namespace {

using ThreadBody = std::function<void()>;

DWORD WINAPI RunThreadBody(void* parameter) {
  std::unique_ptr<ThreadBody> body{static_cast<ThreadBody*>(parameter)};
  (*body)();
  return 0;
}

}  // namespace

bool Win32Threads::Start(std::string /*name*/, std::function<void()> body) {
  auto owned = std::make_unique<ThreadBody>(std::move(body));
  UniqueHandle thread{::CreateThread(nullptr, 0, &RunThreadBody, owned.get(), 0, nullptr)};
  if (!thread) return false;
  // The thread owns its body now; closing our handle detaches it.
  owned.release();
  return true;
}

void Win32ProcessExit::Exit(int exitCode) {
  // ExitProcess skips the C runtime's shutdown, so hand over what stdout
  // still buffers first.
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace wb::platform::win32
