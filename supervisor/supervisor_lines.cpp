// The supervisor's debug lines. This file is UTF-8 and is compiled with
// -fexec-charset=GBK: its string literals become the GBK bytes the lines have
// always had. Keep every Chinese line of the supervisor here, and only here.
#include "supervisor/supervisor_lines.h"

#include "shared/debug_log.h"

namespace wb::supervisor::lines {

const char kDeviceIdSeparator[] = "chID ---------------------------------------------------------";
const char kNewMarletHid[] = "New Marlet HID";
const char kOldHid[] = "Old HID";

// Unlike most lines this one ends with a newline; counts of 1 and 0 give "hidDev = 1, comDev =
// 0.\n".
std::string DeviceCounts(int hidDevNumber, int comDevNumber) {
  return FormatText("hidDev = %d, comDev = %d.\n", hidDevNumber, comDevNumber);
}

const char kUsbDriverRunning[] = "ZelvoHID.exe 进程正在运行";
const char kSerialDeviceWorking[] = "串口设备正在工作，不做处理";
const char kSerialDriverRunningOnDetect[] = "ZelvoCom.exe 进程正在运行.ondetect";

namespace {

// Gives the suffix appended directly, with no space, to a start-result line. kPowerResume adds
// nothing and kScreenChange only a full stop, so those two lines differ by the final dot alone.
// The return after the switch is reached only for a value outside the listed enumerators.
const char* Tag(StartCaller caller) {
  switch (caller) {
    case StartCaller::kDetect: return ".ondetect";
    case StartCaller::kWatchdogStart: return ".OnTimer(2)";
    case StartCaller::kWatchdogRestart: return ".ontimer(2), 3 sceonds.";
    case StartCaller::kScreenChangedCheck: return ".ontimer(3), ScreenChanged.";
    case StartCaller::kPowerResume: return "";
    case StartCaller::kScreenChange: return ".";
  }
  return "";
}

// Chooses the wording of the result line: only the power-resume and screen-change callers report a
// restart, and the other four report a start.
bool IsRestart(StartCaller caller) {
  return caller == StartCaller::kPowerResume || caller == StartCaller::kScreenChange;
}

}  // namespace

// Example: a failed start from detection gives "启动 " + ProgramName(kind) + " 进程失败.ondetect", and a
// successful screen-change restart gives "重新启动 " + ProgramName(kind) + " 进程成功.".
std::string StartResult(DriverKind kind, StartCaller caller, bool succeeded) {
  // "启动 X 进程成功" = starting the X process succeeded; "重新启动" = restarting.
  return std::string(IsRestart(caller) ? "重新启动 " : "启动 ") + ProgramName(kind) +
         (succeeded ? " 进程成功" : " 进程失败") + Tag(caller);
}

// The open failure and the map failure share the same opening text; the map line adds the clause
// after the "!!".
const char kBlockCannotOpen[] = "读取共享内存 ScwMapFile 失败!!";
const char kBlockCannotMap[] = "读取共享内存 ScwMapFile 失败!! 无法获得数据块";

// Any kind other than kSerial, kNone included, gets the USB driver's banner; the three helpers
// below choose the same way.
const char* CleanupClosing(DriverKind kind) {
  return kind == DriverKind::kSerial ? "=============关闭 ZelvoCom.exe============="
                                     : "=============关闭 ZelvoHID.exe ============";
}

const char* CleanupClosed(DriverKind kind) {
  return kind == DriverKind::kSerial ? "--------------Close ZelvoCom.exe success--------------"
                                     : "--------------Close ZelvoHID.exe success--------------";
}

// The code is widened to long to match %ld.
std::string ExecutePackageError(uint32_t errorCode) {
  return FormatText("error value=%ld,ExecutePackage error!", static_cast<long>(errorCode));
}

const char kEnumProcessesError[] = "Error   EnumProcesses";

// Each argument is converted to int to match its %d.
std::string ModulePathError(uint32_t pid, uint32_t hpid, uint32_t errorCode) {
  return FormatText("Error to GetModuleFileNameEx,pid=%d,hpid=%d,errcode=%d.", static_cast<int>(pid),
                    static_cast<int>(hpid), static_cast<int>(errorCode));
}

const char* TerminateSucceeded(DriverKind kind) {
  return kind == DriverKind::kSerial ? "Close ZelvoCom.exe success." : "Close ZelvoHID.exe success.";
}

const char* TerminateTrace(DriverKind kind) {
  return kind == DriverKind::kSerial ? "CZelvoDlg::terminateZelvoCom()" : "CZelvoDlg::terminateZelvoHID()";
}

const char kInitialisationComplete[] = "设备初始化完成，工作正常";

// Ends with a newline, like the device-count line.
std::string PreModeAtCheck(int32_t preMode) {
  return FormatText("----------------- cmd->preMode = %d. --------------------\n", static_cast<int>(preMode));
}

const char kInitialisationFailedRestarting[] = "设备初始化失败，重新启动进程!";
const char kInitialisationFailedNoDevice[] = "设备初始化失败，但现在没有设备!";

// The flag is printed as 1 or 0.
std::string SerialDriverMissing(bool isAppRunning, int comDevNumber) {
  return FormatText("isapprunning =%d,comDevNumber = %d.", isAppRunning ? 1 : 0, comDevNumber);
}

const char kSerialDriverMissingStarting[] = "3秒检测: 有串口设备但 ZelvoCom 没有运行!, 启动 ZelvoCom";
const char kUsbDriverRunningWithDevice[] = "3 seconds. isapprunning=1,hiddevnumber>0";
const char kWatchdogError[] = "错误! 重新检测设备并启动进程";
const char kWatchdogStops[] = "OnTimer(2),next KillTimer(2)";

const char kOnClose[] = "CZelvoDlg::OnClose()";
const char kDeviceArrival[] = "a device is arrival.+++++++++++";
const char kDeviceUnplugged[] = "一个 USB 设备被拔出";
// The three power lines are fixed texts, not formatted from the event code, so they keep their own
// differing digit counts.
const char kPowerSuspend[] = "0x4";
const char kPowerResumeSuspend[] = "0x07";
const char kPowerResumeAutomatic[] = "0x12";

}  // namespace wb::supervisor::lines
