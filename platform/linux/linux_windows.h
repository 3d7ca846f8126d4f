#pragma once
// Window messages between the programs: every named window is a listening
// Unix-domain stream socket in the suite's runtime folder, named by the
// window's title ("ZelvoMarlet", "SCWCAL_WINDOW", "Marlet_Receiver").
// SendMessage is one connection: the sender writes a WindowMessage and waits
// for the 8-byte result, which the owner writes once its handler returned.
// A socket nobody listens on any more (its program ended) refuses the
// connection: no such window.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ports/windows.h"

namespace wb::platform::linuxos {

struct WindowMessage {
  uint32_t message = 0;
  uint32_t reserved = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};
static_assert(sizeof(WindowMessage) == 24);

using WindowHandler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

class SocketWindows final : public Windows {
 public:
  explicit SocketWindows(std::string folder) : folder_(std::move(folder)) {}
  WindowId FindByTitle(std::string_view title) override;
  intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 private:
  std::string folder_;
  std::mutex mutex_;
  std::vector<std::string> titles_;  // WindowId n is titles_[n - 1]
};

// One named window of this process: its listening socket.
class WindowServer {
 public:
  // Null when the socket cannot be made; a stale socket of that title is replaced.
  static std::unique_ptr<WindowServer> Open(const std::string& folder, std::string_view title);
  ~WindowServer();
  WindowServer(const WindowServer&) = delete;
  WindowServer& operator=(const WindowServer&) = delete;

  int Fd() const { return fd_; }
  // Takes one waiting sender (if any), hands its message to `handler` and
  // answers with the result. A sender that sends no whole message within a
  // second is dropped.
  void ServeOne(const WindowHandler& handler);

 private:
  WindowServer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The socket path of a window title: titles with '/' cannot be windows here.
std::string WindowSocketPath(const std::string& folder, std::string_view title);

}  // namespace wb::platform::linuxos
