// Velmora.exe: the tray application. Its logic runs on the Win32 ports;
// this entry point starts GDI+ for the calibration screen's skins and builds
// the ports.
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_gdiplus.h"
#include "platform/win32/win32_os.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_tray_resources.h"
#include "platform/win32/win32_ui_loop.h"
#include "tray/tray.h"
#include "tray/tray_resources.h"

namespace {

namespace tray = wb::tray;

// The resource script's ids are the logic's.
static_assert(IDD_VELMORA_MAIN == tray::dialog::kMain && IDD_ABOUT == tray::dialog::kAbout &&
              IDD_CALIBRATION_SCREEN == tray::dialog::kCalibrationScreen && IDD_PROMPT == tray::dialog::kPrompt &&
              IDD_GRID_CHOICE == tray::dialog::kGridChoice && IDD_SETTINGS == tray::dialog::kSettings);
// Each of these asserts stops the build when the resource script's ids and the logic's constants
// drift apart, so the dialogs' controls and bitmaps are found by the ids the logic uses.
static_assert(IDC_NINE_POINTS == tray::control::kNinePointsRadio &&
              IDC_TWELVE_POINTS == tray::control::kTwelvePointsRadio &&
              IDC_AUTORUN == tray::control::kAutorunCheckbox && IDC_GRID_PICTURE == tray::control::kGridPicture);
static_assert(IDB_TWELVE_POINT_GRID == tray::bitmap::kTwelvePointGrid &&
              IDB_NINE_POINT_GRID == tray::bitmap::kNinePointGrid && IDB_ABOUT_BANNER == tray::bitmap::kAboutBanner);
// The busy frames are checked in order, because IconFor indexes kBusyFrames by the frame counter.
static_assert(IDI_APPLICATION_ICON == tray::icon::kApplication && IDI_NO_DRIVER == tray::icon::kNoDriver &&
              IDI_READY == tray::icon::kReady && IDI_BUSY_1 == tray::icon::kBusyFrames[0] &&
              IDI_BUSY_2 == tray::icon::kBusyFrames[1] && IDI_BUSY_3 == tray::icon::kBusyFrames[2] &&
              IDI_CALIBRATE == tray::icon::kCalibrate && IDI_SETTINGS == tray::icon::kSettings &&
              IDI_ABOUT == tray::icon::kAbout && IDI_EXIT == tray::icon::kExit);
// The Win32 build loads each text from its string table by stringId, so these ids must match the
// table entries.
static_assert(IDS_ABOUT == tray::text::kAbout.stringId && IDS_EXIT == tray::text::kExit.stringId &&
              IDS_CALIBRATE == tray::text::kCalibrate.stringId &&
              IDS_CALIBRATION_DATA_ERROR == tray::text::kCalibrationDataError.stringId &&
              IDS_CAPTION == tray::text::kCaption.stringId &&
              IDS_LIGHT_INTERFERENCE == tray::text::kLightInterference.stringId &&
              IDS_ILLEGAL_PARAMETER == tray::text::kIllegalParameter.stringId &&
              IDS_SETTINGS == tray::text::kSettings.stringId &&
              IDS_AUTORUN_ON_FAILED == tray::text::kAutorunOnFailed.stringId &&
              IDS_AUTORUN_OFF_FAILED == tray::text::kAutorunOffFailed.stringId);
// The shell's icon callback message must be the number the logic treats as kTrayIcon.
static_assert(wb::platform::win32::Win32TrayShell::kTrayIconMessage == tray::message::kTrayIcon);

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Declared first, so that it is destroyed last: GDI+ outlives the ports and the Os built below
  // it.
  const wb::platform::win32::GdiplusSession gdiplus;
  wb::platform::win32::Win32Os os;
  wb::platform::win32::UiLoopWindowOptions timers;
  // Sets the title of the loop's timer window before the tray starts any timer.
  timers.title = "Velmora timers";
  os.UiLoopWindow().SetWindowOptions(timers);
  wb::platform::win32::Win32TrayPorts trayPorts(instance);
  // Returns RunTray's exit code, which is always 0.
  return tray::RunTray(os.Ports(), trayPorts.Ports());
}
