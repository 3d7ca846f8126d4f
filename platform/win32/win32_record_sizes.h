#pragma once
// Sizes of the Windows records that the programs fill in by hand. They are
// facts of 32-bit Windows; the build checks that the toolchain's headers
// agree, so a record never goes out with a size field the system rejects.
#include "platform/win32/win32_api.h"

#include <dbt.h>
#include <setupapi.h>
#include <shellapi.h>

namespace wb::platform::win32 {

#if defined(_WIN32) && !defined(_WIN64)
// RegisterDeviceNotificationA's device-interface filter.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);
// The cbSize of a device-interface detail record: the fixed header only.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
// GetCommState/SetCommState's DCBlength.
static_assert(sizeof(DCB) == 28);
// The tray icon record as Shell_NotifyIconW takes it: everything up to the
// GUID member (the version-2 layout).
static_assert(NOTIFYICONDATAW_V2_SIZE == 936);
#endif

}  // namespace wb::platform::win32
