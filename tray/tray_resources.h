#pragma once
// Velmora's resource ids, private window messages, timers and user-interface
// texts. The Win32 build loads the texts from its string table by these ids;
// the UTF-8 copies here serve the simulation and the tests.
#include <cstdint>

#include "platform/ports/tray_shell.h"

namespace wb::tray {

namespace icon {
constexpr uint32_t kApplication = 128;
constexpr uint32_t kNoDriver = 137;  // preMode -1, and the picture at start-up
constexpr uint32_t kReady = 136;     // preMode 9
// The busy animation (preMode 1 to 5), indexed by frame counter modulo 3.
constexpr uint32_t kBusyFrames[3] = {146, 148, 149};
constexpr uint32_t kCalibrate = 131;
constexpr uint32_t kSettings = 153;
constexpr uint32_t kAbout = 129;
constexpr uint32_t kExit = 130;
}  // namespace icon

namespace command {
constexpr uint32_t kCalibrate = 32771;
constexpr uint32_t kAbout = 32772;
constexpr uint32_t kExit = 32773;
constexpr uint32_t kSettings = 32775;
}  // namespace command

// Messages private to the tray process (numbers of its main dialog).
namespace message {
constexpr uint32_t kTrayIcon = 11139;
constexpr uint32_t kStartCalibration = 11140;
constexpr uint32_t kShowAbout = 11141;
constexpr uint32_t kExitApp = 11142;
constexpr uint32_t kCalibrationAccepted = 2149;
constexpr uint32_t kClose = 0x0010;  // WM_CLOSE
}  // namespace message

namespace control {
constexpr uint32_t kNinePointsRadio = 1003;
constexpr uint32_t kTwelvePointsRadio = 1004;
constexpr uint32_t kGridPicture = 1008;
constexpr uint32_t kAutorunCheckbox = 1005;
}  // namespace control

namespace bitmap {
constexpr uint32_t kTwelvePointGrid = 182;
constexpr uint32_t kNinePointGrid = 183;
constexpr uint32_t kAboutBanner = 30997;
}  // namespace bitmap

namespace dialog {
constexpr uint32_t kMain = 102;
constexpr uint32_t kAbout = 100;
constexpr uint32_t kCalibrationScreen = 133;
constexpr uint32_t kPrompt = 134;
constexpr uint32_t kGridChoice = 158;
constexpr uint32_t kSettings = 159;
}  // namespace dialog

// Window timers. The main dialog's and the calibration screen's share the
// one user-interface loop; their ids do not overlap.
namespace timer {
constexpr uint32_t kStatus = 1019;
constexpr uint32_t kStatusMs = 1000;
constexpr uint32_t kAnimation = 1020;
constexpr uint32_t kAnimationMs = 300;
constexpr uint32_t kCalibrationTimeout = 101;
constexpr uint32_t kCalibrationTimeoutMs = 20000;
constexpr uint32_t kBlink = 102;
constexpr uint32_t kBlinkMs = 100;
constexpr uint32_t kPrompt = 104;
constexpr uint32_t kPromptMs = 100;
}  // namespace timer

namespace text {
using platform::UiText;
inline constexpr UiText kAbout{102, "關於(&A)..."};
inline constexpr UiText kExit{103, "退出(&E)"};
inline constexpr UiText kCalibrate{104, "定位(&O)..."};
inline constexpr UiText kCalibrationDataError{
    107, "Calibration data error, please remove any possible light in front and do calibration again."};
inline constexpr UiText kCaption{108, "Sorvel"};
inline constexpr UiText kLightInterference{
    109,
    "Sorry, calibration has not been successful due to light interference.\nPlease remove possible light sources "
    "or reposition the receiver and do calibration again"};
inline constexpr UiText kIllegalParameter{110, "Illegal calibration parameter. Please check data in refN.txt!"};
inline constexpr UiText kSettings{111, "設置(&S)..."};
// The autorun failures had literal texts; their string ids are new.
inline constexpr UiText kAutorunOnFailed{112, "系统参数错误,不能随系统启动"};
inline constexpr UiText kAutorunOffFailed{113, "设置失败，不能随系统启动"};
}  // namespace text

}  // namespace wb::tray
