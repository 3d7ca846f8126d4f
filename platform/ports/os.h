#pragma once
// Everything one process asks of the operating system, in one place. Each
// program shell builds one of these (Win32 or simulated) and hands it down.
#include "platform/ports/clock.h"
#include "platform/ports/diagnostics.h"
#include "platform/ports/files.h"
#include "platform/ports/hid_bus.h"
#include "platform/ports/pointer.h"
#include "platform/ports/processes.h"
#include "platform/ports/screen.h"
#include "platform/ports/serial_ports.h"
#include "platform/ports/shared_memory.h"
#include "platform/ports/threads.h"
#include "platform/ports/ui_loop.h"
#include "platform/ports/usb_devices.h"
#include "platform/ports/user_signals.h"
#include "platform/ports/windows.h"

namespace wb::platform {

struct Os {
  Clock& clock;
  Threads& threads;
  ProcessExit& processExit;
  Diagnostics& diagnostics;
  Sound& sound;
  Notices& notices;
  Pointer& pointer;
  Power& power;
  Screen& screen;
  Windows& windows;
  SharedMemory& sharedMemory;
  InstanceLock& instanceLock;
  Files& files;
  HidBus& hidBus;
  SerialPorts& serialPorts;
  UiLoop& uiLoop;
  UsbDevices& usbDevices;
  Processes& processes;
};

}  // namespace wb::platform
