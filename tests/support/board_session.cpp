/*
 * Builds a whole simulated PC around one driver process and one receiver model, and turns the
 * pointer calls that driver makes into comparable text. The constructor starts a tray process that
 * creates and fills the shared block, then opens the calibration window that relays target
 * reports. PlugModel or PlugReplay attaches the receiver on the USB bus or a serial port, the At
 * methods schedule later events relative to the current virtual time, and Start launches the
 * driver. Pointer reads the machine journal afterwards, so it is called after RunFor or RunReplay;
 * FormatTrace, ParseTrace and FirstDifference write, read and compare those traces.
 */
#include "tests/support/board_session.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "comdriver/serial_driver.h"
#include "hiddriver/usb_driver.h"
#include "platform/ports/pointer.h"
#include "tests/support/hw_text.h"

namespace wb::sessions {
namespace {

constexpr const char* kSuite = "C:\\suite\\";

}  // namespace

// Any kind other than kUsb gets the serial driver's name.
const char* DriverName(DriverKind driver) { return driver == DriverKind::kUsb ? "ZelvoHID" : "ZelvoCom"; }

std::string FormatAction(const PointerAction& action) {
  const char* name = "?";
  // Only these exact flag combinations are named: a move must carry the absolute bit, and any
  // other combination prints "?".
  switch (action.flags) {
    case platform::kMouseMove | platform::kMouseAbsolute: name = "move"; break;
    case platform::kMouseLeftDown: name = "left-down"; break;
    case platform::kMouseLeftUp: name = "left-up"; break;
    case platform::kMouseRightDown: name = "right-down"; break;
    case platform::kMouseRightUp: name = "right-up"; break;
    default: break;
  }
  char text[96];
  // %04x pads the flags to at least four hex digits, e.g. 0x8001 prints as 8001, which ParseTrace
  // reads back as base 16.
  std::snprintf(text, sizeof text, "%" PRIu64 " %04x %d %d %s", action.at, action.flags, action.dx, action.dy, name);
  return text;
}

std::string FormatTrace(const std::vector<PointerAction>& trace) {
  std::string text = "# pointer calls: ms since plug-in, flags, dx, dy, name\n";
  for (const PointerAction& action : trace) text += FormatAction(action) + "\n";
  return text;
}

// Blank lines and lines starting with '#' are skipped, and the trailing name column is ignored on
// read. Any line lacking the four leading fields makes the whole parse nullopt.
std::optional<std::vector<PointerAction>> ParseTrace(const std::string& text) {
  std::vector<PointerAction> trace;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    PointerAction action;
    std::string flags;
    if (!(words >> action.at >> flags >> action.dx >> action.dy)) return std::nullopt;
    action.flags = static_cast<uint32_t>(std::stoul(flags, nullptr, 16));
    trace.push_back(action);
  }
  return trace;
}

// Uses SameAction, so only flags and offsets count and times may differ. It reports the first
// mismatch counted from 1, then a missing or extra action after the common part. Example: 5
// expected and 4 made gives "pointer action 5 is missing".
std::string FirstDifference(const std::vector<PointerAction>& expected, const std::vector<PointerAction>& actual) {
  const size_t common = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < common; ++i) {
    if (!expected[i].SameAction(actual[i])) {
      return "pointer action " + std::to_string(i + 1) + " differs: expected \"" + FormatAction(expected[i]) +
             "\", got \"" + FormatAction(actual[i]) + "\"";
    }
  }
  if (expected.size() > common) {
    return "pointer action " + std::to_string(common + 1) + " is missing: expected \"" +
           FormatAction(expected[common]) + "\" (" + std::to_string(expected.size()) + " expected, " +
           std::to_string(actual.size()) + " made)";
  }
  if (actual.size() > common) {
    return "pointer action " + std::to_string(common + 1) + " is one too many: got \"" + FormatAction(actual[common]) +
           "\" (" + std::to_string(expected.size()) + " expected)";
  }
  return "";
}

BoardSession::BoardSession(DriverKind driver, uint64_t seed) : driver_(driver), kernel_(seed) {
  // Unplugging any device from the bus broadcasts a device-removal notice to the machine.
  bus_.SetUnplugListener([this](sim::SimHidBus::DeviceId) {
    machine_.BroadcastDeviceChange(platform::kDeviceRemoveComplete, platform::kDeviceTypeInterface);
  });
  machine_.files().AddFile(std::string(kSuite) + "HW.txt", hiddriver::testing::HwText({}));
  tray_ = std::make_unique<platform::sim::SimOs>(machine_, "Velmora", std::string(kSuite) + "Velmora.exe");
  // The tray's thread creates the block, writes its initial values and a 4 x 3 grid with side
  // space 5, then sleeps forever so the process stays alive.
  tray_->Start([this](platform::Os& os) {
    block_.emplace(os.sharedMemory.Create(shared::kBlockName, shared::kBlockSize, shared::kBlockProtection));
    block_->WriteTrayInitialValues();
    block_->SetGrid(4, 3, 5);
    for (;;) os.clock.Sleep(60'000);
  });
  // One virtual millisecond lets the tray's thread run, so block_ is set before the window is
  // created and before anyone calls Block().
  kernel_.RunFor(1);
  machine_.CreateWindow(tray_->process(), shared::names::kCalibrationWindowTitle,
                        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
                          // Codes come with lParam 0, targets with their row's y.
                          if (message == shared::kCalibrationReportMessage && lParam != 0 && onTarget_) {
                            onTarget_(static_cast<int64_t>(wParam), lParam);
                          }
                          return 0;
                        });
}

BoardSession::~BoardSession() {
  // The driver is torn down before the tray.
  process_.reset();
  tray_.reset();
}

uint64_t BoardSession::Now() const { return kernel_.Now(); }

void BoardSession::PlugModel(receiver::BoardConfig config, receiver::PenTimeline script, bool touchTargets) {
  if (driver_ == DriverKind::kUsb) {
    usb_ = std::make_shared<sim::UsbReceiver>(kernel_, std::move(config));
    usb_->SetScript(std::move(script));
    usbDevice_ = bus_.Plug(usb_);
  } else {
    serial_ = std::make_shared<sim::SerialReceiver>(kernel_, std::move(config));
    serial_->SetScript(std::move(script));
    ports_.Attach(kSerialPort, serial_);
  }
  if (touchTargets) {
    // Each reported target replaces the pen script with a touch at that target's coordinates, sent
    // to whichever receiver was plugged.
    onTarget_ = [this](int64_t x, int64_t y) {
      const receiver::PenTimeline touch = receiver::TouchOnTarget(static_cast<double>(x), static_cast<double>(y));
      if (usb_) usb_->SetScript(touch);
      if (serial_) serial_->SetScript(touch);
    };
  }
}

void BoardSession::PlugReplay(const receiver::Replay& replay) {
  if (driver_ == DriverKind::kUsb) {
    // A replay with vendor id 0 takes both default ids. With a nonzero vendor id, both of its ids
    // are used as they are.
    const uint16_t vendor = replay.usb.vendorId ? replay.usb.vendorId : sim::UsbReceiver::kVendorId;
    const uint16_t product = replay.usb.vendorId ? replay.usb.productId : sim::UsbReceiver::kProductId;
    usb_ = std::make_shared<sim::UsbReceiver>(kernel_, replay.config, vendor, product);
    // Each host step recorded in the replay becomes a calibration request in the block.
    usb_->Board().SetHostStepListener(
        [this](const receiver::HostStep& step) { RequestCalibration(step.refNx, step.refNy, step.sideSpace); });
    usbDevice_ = bus_.Plug(usb_);
  } else {
    serial_ = std::make_shared<sim::SerialReceiver>(kernel_, replay.config);
    serial_->Board().SetHostStepListener(
        [this](const receiver::HostStep& step) { RequestCalibration(step.refNx, step.refNy, step.sideSpace); });
    // The replay's port if it is positive, otherwise port 3.
    ports_.Attach(replay.serialPort > 0 ? replay.serialPort : kSerialPort, serial_);
  }
}

void BoardSession::RequestCalibration(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  // The grid is written before the calibration flag is raised, so the new grid is already in place
  // when the flag is set.
  block_->SetGrid(refNx, refNy, sideSpace);
  block_->SetCalibF(1);
}

void BoardSession::RequestCalibrationAt(uint64_t atMs, int32_t refNx, int32_t refNy, int32_t sideSpace) {
  // Counts from now, not from Start: called at 1 s with atMs 5'000, the request fires at virtual 6
  // s. The arguments are captured by value.
  kernel_.Schedule(kernel_.Now() + atMs, [=, this] { RequestCalibration(refNx, refNy, sideSpace); });
}

void BoardSession::UnplugAt(uint64_t atMs) {
  kernel_.Schedule(kernel_.Now() + atMs, [this] {
    // Removes whichever receiver was plugged; a USB removal also triggers the constructor's
    // removal broadcast.
    if (usbDevice_) bus_.Unplug(*usbDevice_);
    if (serial_) ports_.Detach(kSerialPort);
  });
}

void BoardSession::ScriptAt(uint64_t atMs, receiver::PenTimeline script) {
  kernel_.Schedule(kernel_.Now() + atMs, [this, script = std::move(script)] {
    if (usb_) usb_->SetScript(script);
    if (serial_) serial_->SetScript(script);
  });
}

void BoardSession::Record() {
  // The recorder reads the block; from now + 10 ms it is polled every 10 ms, and its bytes are
  // appended to recording_. Times are cut to 32 bits.
  recorder_ = std::make_unique<recording::Recorder>(*block_);
  recording_ = recorder_->Start(static_cast<uint32_t>(kernel_.Now()), "2024-05-02 14:03:07");
  kernel_.SchedulePeriodic(kernel_.Now() + kRecorderPeriodMs, kRecorderPeriodMs,
                           [this] { recording_ += recorder_->Poll(static_cast<uint32_t>(kernel_.Now())); });
}

void BoardSession::Start() {
  // Pointer measures its times from this moment.
  startedAt_ = kernel_.Now();
  const std::string name = DriverName(driver_);
  process_ = std::make_unique<platform::sim::SimOs>(machine_, name, kSuite + name + ".exe");
  if (driver_ == DriverKind::kUsb) {
    process_->Start([](platform::Os& os) { hiddriver::RunUsbDriver(os); });
  } else {
    process_->Start([](platform::Os& os) { comdriver::SerialDriver(os, nullptr).Main(); });
  }
}

void BoardSession::RunFor(uint64_t ms) { kernel_.RunFor(ms); }

void BoardSession::RunReplay(uint64_t afterMs, uint64_t limitMs) {
  // Takes usb_ if it is set, otherwise serial_, so a receiver must have been plugged first.
  const receiver::ReceiverBoard& board = usb_ ? usb_->Board() : serial_->Board();
  const uint64_t limit = kernel_.Now() + limitMs;
  // Stops when the board reports the recording played or at now + limitMs, whichever comes first.
  // afterMs then runs in either case.
  kernel_.RunUntilCondition([&board] { return board.RecordingPlayed(); }, limit);
  kernel_.RunFor(afterMs);
}

std::vector<PointerAction> BoardSession::Pointer() {
  std::vector<PointerAction> trace;
  // Every mouse event in journal order, with its time rebased to startedAt_ and its a, b and c
  // taken as flags, dx and dy.
  for (const platform::sim::JournalEntry& event :
       machine_.journal().OfKind(platform::sim::JournalEntry::Kind::kMouseEvent)) {
    trace.push_back({event.time - startedAt_, static_cast<uint32_t>(event.a), static_cast<int32_t>(event.b),
                     static_cast<int32_t>(event.c)});
  }
  return trace;
}

}  // namespace wb::sessions
