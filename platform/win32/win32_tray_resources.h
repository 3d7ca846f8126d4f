/* The tray application's resource ids as the Win32 windows and the resource
   script see them (plain defines, so that windres reads this file too). The
   program checks at compile time that they match tray/tray_resources.h. */
#pragma once

#define IDD_VELMORA_MAIN 102
#define IDD_ABOUT 100
#define IDD_CALIBRATION_SCREEN 133
#define IDD_PROMPT 134
#define IDD_GRID_CHOICE 158
#define IDD_SETTINGS 159

#define IDC_NINE_POINTS 1003
#define IDC_TWELVE_POINTS 1004
#define IDC_AUTORUN 1005
#define IDC_GRID_PICTURE 1008
#define IDC_ABOUT_STRING 1000

#define IDB_TWELVE_POINT_GRID 182
#define IDB_NINE_POINT_GRID 183
#define IDB_ABOUT_BANNER 30997

#define IDI_APPLICATION_ICON 128
#define IDI_ABOUT 129
#define IDI_EXIT 130
#define IDI_CALIBRATE 131
#define IDI_READY 136
#define IDI_NO_DRIVER 137
#define IDI_BUSY_1 146
#define IDI_BUSY_2 148
#define IDI_BUSY_3 149
#define IDI_SETTINGS 153

#define IDS_ABOUT 102
#define IDS_EXIT 103
#define IDS_CALIBRATE 104
#define IDS_CALIBRATION_DATA_ERROR 107
#define IDS_CAPTION 108
#define IDS_LIGHT_INTERFERENCE 109
#define IDS_ILLEGAL_PARAMETER 110
#define IDS_SETTINGS 111
#define IDS_AUTORUN_ON_FAILED 112
#define IDS_AUTORUN_OFF_FAILED 113
