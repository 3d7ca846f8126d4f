// Every text Zelvo shows, written out here letter for letter: its debug
// lines, its message box, and the names it is found by and finds others by.
// Each row runs the supervisor through a scenario on the simulated PC, with
// stand-in drivers, and looks for its texts in what it really wrote.
//
// The supervisor's lines are Chinese in the GBK code page (code page 936)
// around ASCII tags, as OutputDebugStringA receives them. The Chinese parts
// are written below as GBK byte escapes, each with its text in a comment; the
// ASCII tags stay readable between them.
#include <gtest/gtest.h>

#include "tests/support/literal_lines.h"
#include "tests/supervisor/supervisor_sim.h"

namespace wb::supervisor::testing {
namespace {

using wb::testing::Line;
using wb::testing::LinesInOrder;

// ---- the Chinese parts, as GBK bytes ------------------------------------------
const std::string kStarting = "\xC6\xF4\xB6\xAF ";                    // 启动 (starting)
const std::string kRestarting = "\xD6\xD8\xD0\xC2\xC6\xF4\xB6\xAF ";  // 重新启动 (restarting)
const std::string kSucceeded = " \xBD\xF8\xB3\xCC\xB3\xC9\xB9\xA6";   // 进程成功 (process succeeded)
const std::string kFailed = " \xBD\xF8\xB3\xCC\xCA\xA7\xB0\xDC";      // 进程失败 (process failed)
const std::string kProcessRunning =
    "\xBD\xF8\xB3\xCC\xD5\xFD\xD4\xDA\xD4\xCB\xD0\xD0";  // 进程正在运行 (process running)
// 串口设备正在工作，不做处理 (a serial device is working, no action)
const std::string kSerialDeviceWorking =
    "\xB4\xAE\xBF\xDA\xC9\xE8\xB1\xB8\xD5\xFD\xD4\xDA\xB9\xA4\xD7\xF7\xA3\xAC\xB2\xBB\xD7\xF6\xB4\xA6\xC0\xED";
// 读取共享内存 (reading shared memory) ... 失败 (failed)
const std::string kBlockCannotOpen = "\xB6\xC1\xC8\xA1\xB9\xB2\xCF\xED\xC4\xDA\xB4\xE6 ScwMapFile \xCA\xA7\xB0\xDC!!";
// ... 无法获得数据块 (cannot obtain the data block)
const std::string kBlockCannotMap = kBlockCannotOpen + " \xCE\xDE\xB7\xA8\xBB\xF1\xB5\xC3\xCA\xFD\xBE\xDD\xBF\xE9";
const std::string kClose = "\xB9\xD8\xB1\xD5";  // 关闭 (close)
// 设备初始化完成，工作正常 (device initialisation complete, working normally)
const std::string kInitialisationComplete =
    "\xC9\xE8\xB1\xB8\xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB3\xC9\xA3\xAC\xB9\xA4\xD7\xF7\xD5\xFD\xB3\xA3";
// 设备初始化失败，重新启动进程! (initialisation failed, restarting the process!)
const std::string kInitialisationFailedRestarting =
    "\xC9\xE8\xB1\xB8\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC\xA3\xAC\xD6\xD8\xD0\xC2\xC6\xF4\xB6\xAF\xBD\xF8\xB3\xCC!";
// 设备初始化失败，但现在没有设备! (initialisation failed, but no device is present now!)
const std::string kInitialisationFailedNoDevice =
    "\xC9\xE8\xB1\xB8\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC\xA3\xAC\xB5\xAB\xCF\xD6\xD4\xDA\xC3\xBB\xD3\xD0\xC9\xE8"
    "\xB1\xB8!";
// 3秒检测: 有串口设备但 ZelvoCom 没有运行!, 启动 ZelvoCom
// (3-second check: a com device is present but ZelvoCom is not running!, starting ZelvoCom)
const std::string kSerialDriverMissingStarting =
    "3\xC3\xEB\xBC\xEC\xB2\xE2: \xD3\xD0\xB4\xAE\xBF\xDA\xC9\xE8\xB1\xB8\xB5\xAB ZelvoCom "
    "\xC3\xBB\xD3\xD0\xD4\xCB\xD0\xD0!, \xC6\xF4\xB6\xAF ZelvoCom";
// 错误! 重新检测设备并启动进程 (error! re-detecting the device and starting the process)
const std::string kWatchdogError =
    "\xB4\xED\xCE\xF3! \xD6\xD8\xD0\xC2\xBC\xEC\xB2\xE2\xC9\xE8\xB1\xB8\xB2\xA2\xC6\xF4\xB6\xAF\xBD\xF8\xB3\xCC";
// 一个 USB 设备被拔出 (a USB device was unplugged)
const std::string kDeviceUnplugged = "\xD2\xBB\xB8\xF6 USB \xC9\xE8\xB1\xB8\xB1\xBB\xB0\xCE\xB3\xF6";

// The lines that name a driver.
const std::string kHid = "ZelvoHID.exe";
const std::string kCom = "ZelvoCom.exe";
std::string Started(const std::string& driver, const char* tag) { return kStarting + driver + kSucceeded + tag; }
std::string NotStarted(const std::string& driver, const char* tag) { return kStarting + driver + kFailed + tag; }
std::string Restarted(const std::string& driver, const char* end) { return kRestarting + driver + kSucceeded + end; }
std::string NotRestarted(const std::string& driver, const char* end) { return kRestarting + driver + kFailed + end; }

enum class Scenario {
  kStartUp,                      // leftover drivers, every kind of device, a start and its check
  kChoices,                      // receivers come and go while drivers run
  kFailedStarts,                 // neither driver can be launched
  kProcessListFails,             // EnumProcesses fails
  kPathQueryFails,               // a process whose path cannot be read
  kInitialisationFails,          // ZelvoHID stays at `preMode` 1
  kInitialisationFailsNoDevice,  // ... and the receiver cannot be counted any more
  kWatchdogRestartsZelvoHid,     // a silent ZelvoHID, twice; the second restart fails
  kWatchdogRestartsZelvoCom,     // a silent ZelvoCom
  kWatchdogStartsZelvoHid,       // ZelvoHID killed from outside, twice; the second start fails
  kWatchdogStartsZelvoCom,       // ZelvoCom killed from outside
  kWatchdogErrorPath,            // ZelvoCom serves, its bridge leaves unannounced, a USB receiver stays
  kClose,                        // WM_CLOSE to the window titled "ZelvoMarlet"
  kPowerZelvoCom,                // suspend and resume twice with ZelvoCom and both kinds; the second
  kPowerZelvoHid,                // resume cannot launch it; the same with ZelvoHID
  kScreenChangeZelvoHid,         // two resolutions; the second restart fails
  kScreenChangeZelvoCom,
  kScreenChangeWhileCalibratingZelvoHid,  // a new resolution at `preMode` 5, twice; the second restart fails
  kScreenChangeWhileCalibratingZelvoCom,
  kNoBlock,           // "ScwMapFile" does not exist
  kBlockNotMappable,  // ... or cannot be mapped
  kSecondCopy,        // another copy holds the mutex "Zelvo"
};

struct TextRow {
  const char* name;
  Scenario scenario;
  std::vector<Line> debugLines;    // in this order, others may lie between
  std::vector<std::string> boxes;  // every message box, each captioned "Zelvo"
};
void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

class SupervisorTexts : public SupervisorSim, public ::testing::WithParamInterface<TextRow> {
 protected:
  // The tray's part: the block by its name, 0x4000 bytes.
  void HoldBlock() {
    tray_ = std::make_unique<SimOs>(machine, "Velmora", "C:\\Program Files\\Board\\Velmora.exe");
    tray_->Start([this](platform::Os& os) {
      block_.emplace(os.sharedMemory.Create("ScwMapFile", 0x4000, 0x18000004));
      block_->WriteTrayInitialValues();
      for (;;) os.clock.Sleep(60'000);
    });
    kernel.RunFor(1);
  }
  // The supervisor with its receivers, until it started its first driver.
  void StartWith(bool usbReceiver, bool serialReceiver) {
    HoldBlock();
    InstallFakeDrivers();
    if (usbReceiver) usbDevice = PlugHid();
    if (serialReceiver) bridgeDevice = PlugBridge();
    StartSupervisor();
    kernel.RunFor(500);
    ASSERT_FALSE(starts.empty());
  }
  VirtualTime FirstStart() const { return starts.front().at; }
  void FailLaunches(DriverKind kind) { machine.SetLaunchError(PathOf(kind), 5); }

  void Run(Scenario scenario);

  std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const auto& entry : machine.journal().OfKind(drivers::testing::JournalEntry::Kind::kMessageBox)) {
      if (entry.process != "Zelvo") continue;
      EXPECT_EQ(entry.detail, "Zelvo") << "the framework captions its boxes with the program's name";
      boxes.push_back(entry.text);
    }
    return boxes;
  }

  SimMachine::UsbDeviceHandle usbDevice = 0;
  SimMachine::UsbDeviceHandle bridgeDevice = 0;
};

void SupervisorTexts::Run(Scenario scenario) {
  constexpr DriverKind kUsb = DriverKind::kUsb;
  constexpr DriverKind kSerial = DriverKind::kSerial;
  switch (scenario) {
    case Scenario::kStartUp:
      HoldBlock();
      InstallFakeDrivers();
      StartFromOutside(kSerial);
      StartFromOutside(kUsb);
      for (const char* id : {kNewMarletId, kOldHidId, kEpsonId, kBridgeId, kMouseId}) PlugHid(id);
      kernel.RunFor(2'000);
      StartSupervisor();
      kernel.RunFor(16'000);
      // The tray closes the supervisor through this window.
      EXPECT_NE(machine.FindWindow("ZelvoMarlet"), platform::kNoWindow);
      return;
    case Scenario::kChoices:
      HoldBlock();
      InstallFakeDrivers();
      StartSupervisor();
      StartFromOutside(kSerial);
      kernel.RunFor(2'000);
      bridgeDevice = PlugBridge();  // ZelvoCom already serves it
      kernel.RunFor(2'000);
      usbDevice = PlugHid();  // ZelvoCom goes on
      kernel.RunFor(2'000);
      machine.UnplugUsbDevice(bridgeDevice);  // ZelvoHID replaces ZelvoCom
      kernel.RunFor(2'000);
      PlugHid(kMouseId);  // ZelvoHID already serves the receiver
      kernel.RunFor(2'000);
      bridgeDevice = PlugBridge();
      kernel.RunFor(2'000);
      machine.UnplugUsbDevice(usbDevice);  // ZelvoCom replaces ZelvoHID
      kernel.RunFor(2'000);
      return;
    case Scenario::kFailedStarts:
      HoldBlock();
      InstallFakeDrivers();
      FailLaunches(kUsb);
      FailLaunches(kSerial);
      usbDevice = PlugHid();
      StartSupervisor();
      kernel.RunFor(2'000);
      machine.UnplugUsbDevice(usbDevice);
      PlugBridge();
      kernel.RunFor(2'000);
      return;
    case Scenario::kProcessListFails:
      StartWith(true, false);
      machine.SetProcessListFails(true);
      PlugHid(kMouseId);
      kernel.RunFor(1'000);
      return;
    case Scenario::kPathQueryFails: {
      HoldBlock();
      InstallFakeDrivers();
      const platform::ProcessId other = machine.AddBackgroundProcess("C:\\Windows\\System32\\svchost.exe");
      machine.SetProcessAccess(other, SimMachine::ProcessAccess::kPathFails, 299);
      PlugHid();
      StartSupervisor();
      kernel.RunFor(1'000);
      // The row's pattern stands for this process's id.
      EXPECT_TRUE(Logged("Error to GetModuleFileNameEx,pid=" + std::to_string(other) + ",hpid=0,errcode=299."));
      return;
    }
    case Scenario::kInitialisationFails:
      fakeUsb.reachesPreMode = 1;
      StartWith(true, false);
      kernel.RunUntil(FirstStart() + 16'000);
      return;
    case Scenario::kInitialisationFailsNoDevice:
      fakeUsb.reachesPreMode = 1;
      StartWith(true, false);
      kernel.RunFor(5'000);
      machine.Suspend();
      machine.SetUsbDeviceSetFails(true);
      machine.Resume(true);
      kernel.RunUntil(FirstStart() + 16'000);
      return;
    case Scenario::kWatchdogRestartsZelvoHid:
    case Scenario::kWatchdogRestartsZelvoCom: {
      const DriverKind kind = scenario == Scenario::kWatchdogRestartsZelvoHid ? kUsb : kSerial;
      StartWith(kind == kUsb, kind == kSerial);
      kernel.RunUntil(FirstStart() + 20'000);
      Fake(kind).beats = false;  // restarted at 22 s; checked at 37 s; the watchdog at 40 s
      kernel.RunUntil(FirstStart() + 30'000);
      FailLaunches(kind);
      kernel.RunUntil(FirstStart() + 45'000);
      return;
    }
    case Scenario::kWatchdogStartsZelvoHid:
    case Scenario::kWatchdogStartsZelvoCom: {
      const DriverKind kind = scenario == Scenario::kWatchdogStartsZelvoHid ? kUsb : kSerial;
      StartWith(kind == kUsb, kind == kSerial);
      kernel.RunUntil(FirstStart() + 20'000);
      KillFromOutside(kind);  // started again at 22 s; checked at 37 s
      kernel.RunUntil(FirstStart() + 38'000);
      FailLaunches(kind);
      KillFromOutside(kind);
      kernel.RunUntil(FirstStart() + 45'000);
      return;
    }
    case Scenario::kWatchdogErrorPath:
      StartWith(false, true);
      usbDevice = PlugHid();  // ZelvoCom goes on serving
      kernel.RunUntil(FirstStart() + 20'000);
      fakeSerial.beats = false;
      machine.UnplugUsbDevice(bridgeDevice, /*announce=*/false);
      kernel.RunUntil(FirstStart() + 25'000);
      return;
    case Scenario::kClose:
      StartWith(false, true);
      machine.SendMessage(machine.FindWindow("ZelvoMarlet"), 0x0010, 0, 0);  // WM_CLOSE
      kernel.RunFor(1'000);
      EXPECT_EQ(Running(kSerial), nullptr);
      return;
    case Scenario::kPowerZelvoCom:
    case Scenario::kPowerZelvoHid: {
      // With both kinds attached the driver that ran before the suspend comes back.
      const DriverKind kind = scenario == Scenario::kPowerZelvoHid ? kUsb : kSerial;
      StartWith(kind == kUsb, true);
      if (kind == kSerial) PlugHid();  // ZelvoCom goes on serving
      for (int round = 0; round < 2; ++round) {
        kernel.RunFor(20'000);
        if (round == 1) FailLaunches(kind);
        machine.Suspend();
        kernel.RunFor(10'000);
        machine.Resume(true);
        kernel.RunFor(5'000);
      }
      return;
    }
    case Scenario::kScreenChangeZelvoHid:
    case Scenario::kScreenChangeZelvoCom: {
      const DriverKind kind = scenario == Scenario::kScreenChangeZelvoHid ? kUsb : kSerial;
      StartWith(kind == kUsb, kind == kSerial);
      kernel.RunUntil(FirstStart() + 20'000);
      machine.SetScreen({1280, 800});
      kernel.RunFor(4'000);
      FailLaunches(kind);
      machine.SetScreen({1024, 768});
      kernel.RunFor(4'000);
      return;
    }
    case Scenario::kScreenChangeWhileCalibratingZelvoHid:
    case Scenario::kScreenChangeWhileCalibratingZelvoCom: {
      const DriverKind kind = scenario == Scenario::kScreenChangeWhileCalibratingZelvoHid ? kUsb : kSerial;
      Fake(kind).reachesPreMode = 5;
      StartWith(kind == kUsb, kind == kSerial);
      kernel.RunUntil(FirstStart() + 4'000);
      machine.SetScreen({1280, 800});  // waits for the check at 15 s
      kernel.RunUntil(FirstStart() + 19'000);
      FailLaunches(kind);
      machine.SetScreen({1024, 768});  // waits for the next check at 30 s
      kernel.RunUntil(FirstStart() + 31'000);
      return;
    }
    case Scenario::kNoBlock:
      InstallFakeDrivers();
      PlugHid();
      StartSupervisor();
      kernel.RunFor(1'000);
      return;
    case Scenario::kBlockNotMappable:
      HoldBlock();
      machine.SetMapViewFails(true);
      InstallFakeDrivers();
      PlugHid();
      StartSupervisor();
      kernel.RunFor(1'000);
      return;
    case Scenario::kSecondCopy: {
      HoldBlock();
      InstallFakeDrivers();
      PlugHid();
      SimOs first(machine, "first", kSupervisorPath);
      first.Start([](platform::Os& os) {
        os.instanceLock.AcquireSingleInstance("Zelvo");
        for (;;) os.clock.Sleep(60'000);
      });
      kernel.RunFor(1);
      std::optional<int> result;
      StartDriverProcess([&result](platform::Os& os) { result = RunSupervisor(os); });
      kernel.RunFor(2'000);
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(DriverLog().empty());
      EXPECT_TRUE(starts.empty());
      kernel.Reap(first.process());
      return;
    }
  }
}

TEST_P(SupervisorTexts, AreWrittenLetterForLetter) {
  const TextRow& row = GetParam();
  Run(row.scenario);
  EXPECT_TRUE(LinesInOrder(DriverLog(), row.debugLines));
  EXPECT_EQ(Boxes(), row.boxes);
}

const char* const kSeparator = "chID ---------------------------------------------------------";
const char* const kArrival = "a device is arrival.+++++++++++";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, SupervisorTexts,
    ::testing::Values(
        TextRow{"start_up", Scenario::kStartUp,
                {"=============" + kClose + " ZelvoCom.exe=============",
                 "--------------Close ZelvoCom.exe success--------------",
                 "=============" + kClose + " ZelvoHID.exe ============",
                 "--------------Close ZelvoHID.exe success--------------",
                 kSeparator, "USB\\VID_2246&PID_0001\\7&2C1F0A&0&1", "New Marlet HID",
                 kSeparator, "USB\\VID_10C4&PID_0001\\6&1A2B3C4&0&2", "Old HID",
                 kSeparator, "USB\\VID_04B8&PID_0316\\5&3F0C21&0&4",
                 kSeparator, "USB\\VID_10C4&PID_EA60\\0001",
                 kSeparator, "USB\\VID_046D&PID_C077\\5&2A1B3C&0&3",
                 "hidDev = 3, comDev = 1.\n",
                 Started(kHid, ".ondetect"),
                 kInitialisationComplete},
                {}},
        TextRow{"choices", Scenario::kChoices,
                {kArrival, "hidDev = 0, comDev = 1.\n", kCom + " " + kProcessRunning + ".ondetect",
                 kArrival, "hidDev = 1, comDev = 1.\n", kSerialDeviceWorking,
                 kDeviceUnplugged, "hidDev = 1, comDev = 0.\n",
                 "Close ZelvoCom.exe success.", "CZelvoDlg::terminateZelvoCom()", Started(kHid, ".ondetect"),
                 kArrival, "hidDev = 1, comDev = 0.\n", kHid + " " + kProcessRunning,
                 kArrival, "hidDev = 1, comDev = 1.\n", kHid + " " + kProcessRunning,
                 kDeviceUnplugged, "hidDev = 0, comDev = 1.\n",
                 "Close ZelvoHID.exe success.", "CZelvoDlg::terminateZelvoHID()", Started(kCom, ".ondetect")},
                {}},
        TextRow{"failed_starts", Scenario::kFailedStarts,
                {"error value=5,ExecutePackage error!", NotStarted(kHid, ".ondetect"),
                 kDeviceUnplugged, kArrival,
                 "error value=5,ExecutePackage error!", NotStarted(kCom, ".ondetect")},
                {}},
        TextRow{"process_list_fails", Scenario::kProcessListFails,
                {kArrival, Started(kHid, ".ondetect")}, {"Error   EnumProcesses", "Error   EnumProcesses"}},
        TextRow{"path_query_fails", Scenario::kPathQueryFails,
                {Line::Pattern(R"(Error to GetModuleFileNameEx,pid=\d+,hpid=0,errcode=299\.)"),
                 Started(kHid, ".ondetect")},
                {}},
        TextRow{"initialisation_fails", Scenario::kInitialisationFails,
                {Started(kHid, ".ondetect"),
                 "----------------- cmd->preMode = 1. --------------------\n",
                 kInitialisationFailedRestarting,
                 "Close ZelvoHID.exe success.", "CZelvoDlg::terminateZelvoHID()",
                 Started(kHid, ".ondetect")},
                {}},
        TextRow{"initialisation_fails_without_a_device", Scenario::kInitialisationFailsNoDevice,
                {"0x4", "0x12", "0x07",
                 "----------------- cmd->preMode = -1. --------------------\n",
                 kInitialisationFailedNoDevice},
                {}},
        TextRow{"watchdog_restarts_zelvohid", Scenario::kWatchdogRestartsZelvoHid,
                {kInitialisationComplete,
                 "3 seconds. isapprunning=1,hiddevnumber>0",
                 "Close ZelvoHID.exe success.", "CZelvoDlg::terminateZelvoHID()",
                 Started(kHid, ".ontimer(2), 3 sceonds."),
                 kInitialisationComplete,
                 "3 seconds. isapprunning=1,hiddevnumber>0",
                 "error value=5,ExecutePackage error!",
                 NotStarted(kHid, ".ontimer(2), 3 sceonds.")},
                {}},
        TextRow{"watchdog_restarts_zelvocom", Scenario::kWatchdogRestartsZelvoCom,
                {kInitialisationComplete,
                 "Close ZelvoCom.exe success.", "CZelvoDlg::terminateZelvoCom()",
                 Started(kCom, ".ontimer(2), 3 sceonds."),
                 kInitialisationComplete,
                 NotStarted(kCom, ".ontimer(2), 3 sceonds.")},
                {}},
        TextRow{"watchdog_starts_zelvohid", Scenario::kWatchdogStartsZelvoHid,
                {kInitialisationComplete, Started(kHid, ".OnTimer(2)"),
                 kInitialisationComplete, NotStarted(kHid, ".OnTimer(2)")},
                {}},
        TextRow{"watchdog_starts_zelvocom", Scenario::kWatchdogStartsZelvoCom,
                {kInitialisationComplete,
                 "isapprunning =0,comDevNumber = 1.", kSerialDriverMissingStarting, Started(kCom, ".OnTimer(2)"),
                 kInitialisationComplete,
                 "isapprunning =0,comDevNumber = 1.", kSerialDriverMissingStarting, NotStarted(kCom, ".OnTimer(2)")},
                {}},
        TextRow{"watchdog_error_path", Scenario::kWatchdogErrorPath,
                {kInitialisationComplete,
                 "hidDev = 1, comDev = 0.\n",
                 kWatchdogError,
                 "OnTimer(2),next KillTimer(2)",
                 "hidDev = 1, comDev = 0.\n",
                 "Close ZelvoCom.exe success.", "CZelvoDlg::terminateZelvoCom()", Started(kHid, ".ondetect")},
                {}},
        TextRow{"close", Scenario::kClose,
                {"CZelvoDlg::OnClose()", "Close ZelvoCom.exe success.", "CZelvoDlg::terminateZelvoCom()"}, {}},
        TextRow{"power_with_zelvocom", Scenario::kPowerZelvoCom,
                {"Close ZelvoCom.exe success.", "CZelvoDlg::terminateZelvoCom()", "0x4", "0x12", "0x07",
                 "hidDev = 1, comDev = 1.\n", Restarted(kCom, ""),
                 "0x4", "0x12", "0x07", "error value=5,ExecutePackage error!", NotRestarted(kCom, "")},
                {}},
        TextRow{"power_with_zelvohid", Scenario::kPowerZelvoHid,
                {"Close ZelvoHID.exe success.", "CZelvoDlg::terminateZelvoHID()", "0x4", "0x12", "0x07",
                 "hidDev = 1, comDev = 1.\n", Restarted(kHid, ""),
                 "0x4", "0x12", "0x07", "error value=5,ExecutePackage error!", NotRestarted(kHid, "")},
                {}},
        TextRow{"screen_change_with_zelvohid", Scenario::kScreenChangeZelvoHid,
                {"Close ZelvoHID.exe success.", Restarted(kHid, "."),
                 "Close ZelvoHID.exe success.", "error value=5,ExecutePackage error!", NotRestarted(kHid, ".")},
                {}},
        TextRow{"screen_change_with_zelvocom", Scenario::kScreenChangeZelvoCom,
                {"Close ZelvoCom.exe success.", Restarted(kCom, "."),
                 "Close ZelvoCom.exe success.", NotRestarted(kCom, ".")},
                {}},
        TextRow{"screen_change_while_zelvohid_calibrates", Scenario::kScreenChangeWhileCalibratingZelvoHid,
                {kInitialisationComplete, "Close ZelvoHID.exe success.", Started(kHid, ".ontimer(3), ScreenChanged."),
                 kInitialisationComplete, "Close ZelvoHID.exe success.", NotStarted(kHid, ".ontimer(3), ScreenChanged.")},
                {}},
        TextRow{"screen_change_while_zelvocom_calibrates", Scenario::kScreenChangeWhileCalibratingZelvoCom,
                {kInitialisationComplete, "Close ZelvoCom.exe success.", Started(kCom, ".ontimer(3), ScreenChanged."),
                 kInitialisationComplete, "Close ZelvoCom.exe success.", NotStarted(kCom, ".ontimer(3), ScreenChanged.")},
                {}},
        // When the mapping cannot be opened the map step fails as well.
        TextRow{"no_block", Scenario::kNoBlock, {kBlockCannotOpen, kBlockCannotMap, Started(kHid, ".ondetect")}, {}},
        TextRow{"block_not_mappable", Scenario::kBlockNotMappable, {kBlockCannotMap, Started(kHid, ".ondetect")}, {}},
        TextRow{"second_copy", Scenario::kSecondCopy, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace wb::supervisor::testing
