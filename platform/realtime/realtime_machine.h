#pragma once
// The one PC the real-time processes share: named shared memory and mutexes,
// top-level windows found by title, the device-change broadcast, the data
// files, and the devices a test puts on its HID bus and serial ports. Every
// member is safe to use from any thread.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine/named_objects.h"
#include "platform/ports/windows.h"
#include "platform/realtime/realtime_devices.h"

namespace wb::platform::realtime {

class RealtimeUiLoop;

class RealtimeMachine {
 public:
  using WindowProc = machine::WindowProcedure;

  RealtimeMachine() = default;
  RealtimeMachine(const RealtimeMachine&) = delete;
  RealtimeMachine& operator=(const RealtimeMachine&) = delete;

  // --- set up by the test
  void AddFile(const std::string& path, std::string contents);
  void SetHidDevices(RealtimeHidDevices* devices) { hidDevices_ = devices; }
  void SetSerialDevices(RealtimeSerialDevices* devices) { serialDevices_ = devices; }
  RealtimeHidDevices* HidDevices() const { return hidDevices_; }
  RealtimeSerialDevices* SerialDevices() const { return serialDevices_; }

  // --- named objects: a block stays as long as the machine; a mutex until
  // its program's ports let it go
  // The block of that name, or nothing when no process created it or it is
  // smaller than `size`.
  std::span<std::byte> OpenBlock(std::string_view name, size_t size);
  // The block of that name, made (zeroed) if it did not exist; nothing when
  // it exists smaller than `size`.
  std::span<std::byte> CreateBlock(std::string_view name, size_t size);
  // False when the name is held already.
  bool AcquireMutex(std::string_view name) { return objects_.AcquireMutex(name); }
  void ReleaseMutex(std::string_view name) { objects_.ReleaseMutex(name); }

  // --- windows: the procedure runs on the sender's thread
  WindowId CreateWindow(std::string_view title, WindowProc procedure) {
    return objects_.CreateWindow(title, std::move(procedure));
  }
  void DestroyWindow(WindowId window) { objects_.DestroyWindow(window); }
  WindowId FindWindow(std::string_view title) { return objects_.FindWindow(title); }
  intptr_t SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // --- device-change notices
  void SendDeviceNotices(RealtimeUiLoop& loop);
  void StopDeviceNotices(RealtimeUiLoop& loop);
  void BroadcastDeviceChange(uint32_t eventCode, uint32_t deviceType);

  std::optional<std::string> File(const std::string& path);

 private:
  std::mutex mutex_;
  machine::NamedObjects objects_{mutex_};
  std::set<RealtimeUiLoop*> noticed_;
  std::map<std::string, std::string> files_;
  RealtimeHidDevices* hidDevices_ = nullptr;
  RealtimeSerialDevices* serialDevices_ = nullptr;
};

}  // namespace wb::platform::realtime
