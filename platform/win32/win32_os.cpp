/*
 * Gathers one instance of each Win32 port implementation into a single heap block and exposes them
 * together as an Os. The Os is built from references to its sibling members, so declaration order
 * matters: members are constructed in order and destroyed in reverse, which keeps those references
 * valid for the Os's whole life.
 */
#include "platform/win32/win32_os.h"

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_diagnostics.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_hid_bus.h"
#include "platform/win32/win32_pointer.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_screen.h"
#include "platform/win32/win32_serial_ports.h"
#include "platform/win32/win32_shared_memory.h"
#include "platform/win32/win32_threads.h"
#include "platform/win32/win32_ui_loop.h"
#include "platform/win32/win32_usb_devices.h"
#include "platform/win32/win32_user_signals.h"
#include "platform/win32/win32_windows.h"

namespace wb::platform::win32 {

struct Win32Os::Implementations {
  Win32Clock clock;
  Win32Threads threads;
  Win32ProcessExit processExit;
  Win32Diagnostics diagnostics;
  Win32Sound sound;
  Win32Notices notices;
  Win32Pointer pointer;
  Win32Power power;
  Win32Screen screen;
  Win32Windows windows;
  Win32SharedMemory sharedMemory;
  Win32InstanceLock instanceLock;
  Win32Files files;
  Win32HidBus hidBus;
  Win32SerialPorts serialPorts;
  Win32UiLoop uiLoop;
  Win32UsbDevices usbDevices;
  Win32Processes processes;
  // Refers to the members above, so it comes last.
  Os ports{clock,  threads,     processExit, diagnostics, sound,  notices,    pointer,  power,     screen,
           windows, sharedMemory, instanceLock, files,      hidBus, serialPorts, uiLoop, usbDevices, processes};
};

// The block is allocated once and never moves, so references from Ports and UiLoopWindow stay
// valid until the Win32Os is destroyed.
Win32Os::Win32Os() : implementations_(std::make_unique<Implementations>()) {}

// Defined here, where Implementations is complete, as unique_ptr's deleter requires.
Win32Os::~Win32Os() = default;

Os& Win32Os::Ports() { return implementations_->ports; }

Win32UiLoop& Win32Os::UiLoopWindow() { return implementations_->uiLoop; }

}  // namespace wb::platform::win32
