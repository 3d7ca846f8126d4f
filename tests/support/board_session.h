#pragma once
// One simulated PC on which a driver meets a board: the tray's block and
// calibration screen, the receiver model with a pen script or a recording
// played back as the same board, the driver's process, and, when asked, a
// recorder reading the view channel as the receiver view does. No gtest:
// the corpus tool runs it too.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_os.h"
#include "recording/recorder.h"
#include "shared/shared_block.h"
#include "sim/receiver/pen_script.h"
#include "sim/receiver/receiver_board.h"
#include "sim/receiver/replay.h"
#include "sim/receiver/sim_hid_bus.h"
#include "sim/receiver/sim_serial_ports.h"

namespace wb::sessions {

enum class DriverKind { kUsb, kSerial };
const char* DriverName(DriverKind driver);

// One pointer call of the driver.
struct PointerAction {
  uint64_t at = 0;  // ms since the board was plugged in
  uint32_t flags = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  bool SameAction(const PointerAction& other) const { return flags == other.flags && dx == other.dx && dy == other.dy; }
};
std::string FormatAction(const PointerAction& action);

// A pointer trace as text, one action a line ("time flags dx dy"), and back.
std::string FormatTrace(const std::vector<PointerAction>& trace);
std::optional<std::vector<PointerAction>> ParseTrace(const std::string& text);
// Empty when the traces agree action for action; otherwise where they part.
std::string FirstDifference(const std::vector<PointerAction>& expected, const std::vector<PointerAction>& actual);

class BoardSession {
 public:
  static constexpr int kSerialPort = 3;
  static constexpr uint32_t kRecorderPeriodMs = 10;

  explicit BoardSession(DriverKind driver, uint64_t seed = 1);
  ~BoardSession();
  BoardSession(const BoardSession&) = delete;
  BoardSession& operator=(const BoardSession&) = delete;

  // The model with its pen script; with `touchTargets` the person also
  // touches every calibration target shown.
  void PlugModel(receiver::BoardConfig config, receiver::PenTimeline script, bool touchTargets);
  // A recording served back; its host steps (calibration requests) are
  // played into the block.
  void PlugReplay(const receiver::Replay& replay);
  // Asks for a calibration at `atMs` after the start, as the tray does.
  void RequestCalibrationAt(uint64_t atMs, int32_t refNx, int32_t refNy, int32_t sideSpace);
  // Unplugs the board at `atMs` after the start.
  void UnplugAt(uint64_t atMs);
  // The person does `script` from `atMs` after the start on.
  void ScriptAt(uint64_t atMs, receiver::PenTimeline script);
  // A recorder reading the view channel from the start.
  void Record();

  void Start();
  void RunFor(uint64_t ms);
  // Runs until the replayed board has played its recording and `afterMs`
  // more have passed, or `limitMs` after now.
  void RunReplay(uint64_t afterMs, uint64_t limitMs);

  std::vector<PointerAction> Pointer();
  const std::string& RecordingBytes() const { return recording_; }
  shared::SharedBlock& Block() { return *block_; }
  platform::sim::SimMachine& Machine() { return machine_; }
  sim::Kernel& Kernel() { return kernel_; }
  uint64_t Now() const;

 private:
  void RequestCalibration(int32_t refNx, int32_t refNy, int32_t sideSpace);

  DriverKind driver_;
  sim::Kernel kernel_;
  sim::SimHidBus bus_{kernel_};
  sim::SimSerialPorts ports_{kernel_};
  platform::sim::SimMachine machine_{kernel_, bus_, ports_};
  std::unique_ptr<platform::sim::SimOs> tray_;
  std::unique_ptr<platform::sim::SimOs> process_;
  std::optional<shared::SharedBlock> block_;
  std::shared_ptr<sim::UsbReceiver> usb_;
  std::shared_ptr<sim::SerialReceiver> serial_;
  std::optional<sim::SimHidBus::DeviceId> usbDevice_;
  std::optional<receiver::PenTimeline> script_;
  uint64_t startedAt_ = 0;
  std::unique_ptr<recording::Recorder> recorder_;
  std::string recording_;
  std::function<void(int64_t x, int64_t y)> onTarget_;
};

}  // namespace wb::sessions
