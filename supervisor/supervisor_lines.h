#pragma once
// Every debug line the supervisor writes, as the bytes OutputDebugStringA
// receives: Chinese text in the GBK code page (code page 936) around fixed
// ASCII tags. The definitions are compiled with a GBK execution character
// set, so each line is stated once, readable, in supervisor_lines.cpp.
#include <cstdint>
#include <string>

#include "supervisor/driver_kind.h"

namespace wb::supervisor::lines {

// Which caller started a driver: the tag (or wording) of its result line.
enum class StartCaller {
  kDetect,              // ".ondetect"
  kWatchdogStart,       // ".OnTimer(2)"
  kWatchdogRestart,     // ".ontimer(2), 3 sceonds."
  kScreenChangedCheck,  // ".ontimer(3), ScreenChanged."
  kPowerResume,         // "restarting ... succeeded", no final full stop
  kScreenChange,        // "restarting ... succeeded." with a final full stop
};

// Board detection.
extern const char kDeviceIdSeparator[];
extern const char kNewMarletHid[];
extern const char kOldHid[];
std::string DeviceCounts(int hidDevNumber, int comDevNumber);
extern const char kUsbDriverRunning[];
extern const char kSerialDeviceWorking[];
extern const char kSerialDriverRunningOnDetect[];
std::string StartResult(DriverKind kind, StartCaller caller, bool succeeded);

// Start-up.
extern const char kBlockCannotOpen[];
extern const char kBlockCannotMap[];
const char* CleanupClosing(DriverKind kind);
const char* CleanupClosed(DriverKind kind);

// Process operations.
std::string ExecutePackageError(uint32_t errorCode);
extern const char kEnumProcessesError[];
std::string ModulePathError(uint32_t pid, uint32_t hpid, uint32_t errorCode);
const char* TerminateSucceeded(DriverKind kind);
const char* TerminateTrace(DriverKind kind);

// Initialisation check (timer 3).
extern const char kInitialisationComplete[];
std::string PreModeAtCheck(int32_t preMode);
extern const char kInitialisationFailedRestarting[];
extern const char kInitialisationFailedNoDevice[];

// Watchdog (timer 2).
std::string SerialDriverMissing(bool isAppRunning, int comDevNumber);
extern const char kSerialDriverMissingStarting[];
extern const char kUsbDriverRunningWithDevice[];
extern const char kWatchdogError[];
extern const char kWatchdogStops[];

// Close, device, power.
extern const char kOnClose[];
extern const char kDeviceArrival[];
extern const char kDeviceUnplugged[];
extern const char kPowerSuspend[];
extern const char kPowerResumeSuspend[];
extern const char kPowerResumeAutomatic[];

}  // namespace wb::supervisor::lines
