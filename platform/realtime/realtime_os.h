#pragma once
// One program on real threads and the real clock, with every port it needs:
// the steady clock and condition-variable events, std::thread threads, the
// machine's named objects, windows and devices, and recording diagnostics,
// pointer and message boxes, all safe from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ports/os.h"
#include "platform/realtime/realtime_machine.h"
#include "platform/realtime/realtime_process.h"
#include "platform/realtime/realtime_ui_loop.h"

namespace wb::platform::realtime {

// A debug line and when it was written, in ms since the process started.
struct TimedLine {
  uint32_t atMs = 0;
  std::string text;
};

class RealtimeOs {
 public:
  // `modulePath` is the program's executable, beside which it finds its files.
  RealtimeOs(RealtimeMachine& machine, std::string name, std::string modulePath);
  ~RealtimeOs();
  RealtimeOs(const RealtimeOs&) = delete;
  RealtimeOs& operator=(const RealtimeOs&) = delete;

  void Start(std::function<void(Os&)> main);
  RealtimeProcess& Process() { return process_; }
  RealtimeUiLoop& UiLoop() { return *uiLoop_; }

  std::vector<TimedLine> DebugLines() const;
  std::vector<std::string> MessageBoxes() const;
  uint64_t MouseEvents() const { return mouseEvents_.load(); }
  // Ms on this process's clock.
  uint32_t Now() const;

  Os& os() { return *os_; }

 private:
  class Ports;

  RealtimeMachine& machine_;
  RealtimeProcess process_;
  const TimePoint started_ = SteadyClock::now();
  mutable std::mutex recordMutex_;
  std::vector<TimedLine> lines_;
  std::vector<std::string> boxes_;
  std::atomic<uint64_t> mouseEvents_{0};
  std::unique_ptr<RealtimeUiLoop> uiLoop_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Os> os_;
};

}  // namespace wb::platform::realtime
