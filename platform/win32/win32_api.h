#pragma once
// The Windows headers as the Win32 port implementations see them.
//
// <windows.h> maps CreateEvent and MessageBox to their A/W variants with
// macros, and the ports have members of those names (Clock::CreateEvent,
// Notices::MessageBox). Without the #undefs a file that includes
// <windows.h> before a port header would declare CreateEventA instead and
// no longer override the port's member. Call the A/W functions by their
// full names instead.
#include <windows.h>

#undef CreateEvent
#undef MessageBox
