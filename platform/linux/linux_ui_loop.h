#pragma once
// A program's user-interface thread on epoll: window timers on timerfds,
// its named windows (WindowServer), the device notices, the end of a
// system sleep, and (where the program asks) SIGTERM and SIGINT as a close
// request. Handlers run on the thread that runs the loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/linux_windows.h"
#include "platform/ports/ui_loop.h"

namespace wb::platform::linuxos {

struct DeviceNotice {
  uint32_t eventCode = 0;   // kDeviceArrival or kDeviceRemoveComplete
  uint32_t deviceType = 0;  // kDeviceTypeInterface (a HID device), 3 (a serial port)
};
constexpr uint32_t kDeviceTypePort = 3;  // DBT_DEVTYP_PORT

// Where device arrivals and removals come from (udev, or a receiver server).
class DeviceNoticeSource {
 public:
  virtual ~DeviceNoticeSource() = default;
  // Readable when notices wait.
  virtual int Fd() const = 0;
  virtual std::vector<DeviceNotice> Take() = 0;
};
using DeviceNoticeFactory = std::function<std::unique_ptr<DeviceNoticeSource>()>;

// Linux tells a session of a system sleep only after it (or over D-Bus);
// here the sleep shows as a step between CLOCK_BOOTTIME, which counts it,
// and CLOCK_MONOTONIC, which does not.
class SleepDetector {
 public:
  // The two clocks now, in ms; true when a sleep of more than 2 s lies
  // between this call and the last one.
  bool SleptSince(uint64_t boottimeMs, uint64_t monotonicMs);

 private:
  std::optional<int64_t> lastGap_;
};

class LinuxUiLoop final : public UiLoop {
 public:
  // `makeNotices` makes the device notices on their first registration;
  // without it there are none.
  explicit LinuxUiLoop(std::string windowFolder, DeviceNoticeFactory makeNotices = nullptr);
  ~LinuxUiLoop() override;

  // SIGTERM and SIGINT reach the loop as a close request instead of ending
  // the process. Call before the program starts any thread: the signals are
  // blocked in the calling thread and so in every thread it starts.
  void CloseOnTerminationSignals();

  void RegisterHidDeviceNotices() override;
  bool OpenClosingWindow(std::string_view title) override;
  // A named window whose messages `handler` answers on the loop's thread.
  bool OpenWindow(std::string_view title, WindowHandler handler);
  // The named window goes (DestroyWindow): senders find it no more.
  void CloseWindow(std::string_view title);
  bool SetTimer(uint32_t id, uint32_t periodMs) override;
  void KillTimer(uint32_t id) override;
  void Run(UiHandler handler) override;
  // From any thread.
  void Quit() override;

 private:
  struct Watch;
  void Add(int fd, std::function<void()> onReadable);
  void Remove(int fd);
  void Deliver(const UiEvent& event);
  void CheckSleep();

  std::string windowFolder_;
  DeviceNoticeFactory makeNotices_;
  int epoll_;
  int wake_;  // eventfd for Quit
  bool quit_ = false;
  UiHandler handler_;
  std::map<int, std::shared_ptr<Watch>> watches_;                 // by fd
  std::map<uint32_t, int> timers_;                                // id -> timerfd
  std::map<std::string, std::unique_ptr<WindowServer>> windows_;  // by title
  std::unique_ptr<DeviceNoticeSource> notices_;
  int signals_ = -1;
  int sleepTimer_ = -1;
  SleepDetector sleep_;
};

}  // namespace wb::platform::linuxos
