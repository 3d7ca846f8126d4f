#pragma once
// Where the Linux programs keep what Windows names globally, and how the
// core's Windows-shaped names map onto this system.
//
// - Session: every named object (shared block, single-instance locks,
//   window sockets, the named event) belongs to the user's runtime
//   directory ($XDG_RUNTIME_DIR, else /tmp/zelvo-UID). Two sessions, or two
//   test runs with their own runtime directories, never meet.
// - Paths: the core cuts module paths at backslashes and names programs by
//   their Windows file names, so the ports speak that form: "/usr/lib/zelvo/
//   zelvohid" is "\usr\lib\zelvo\ZelvoHID.exe" to the core and back.
// - Serial ports: the core probes "//./com1" .. "//./com29"; each number
//   stands for one device node in a fixed order (ComPortDevice).
#include <optional>
#include <string>
#include <string_view>

namespace wb::platform::linuxos {

// The runtime directory of this session, without a trailing slash.
std::string RuntimeDirectory();
// "<runtime directory>/zelvo", made (mode 0700) when missing.
std::string SuiteDirectory();
// A name for shm_open and sem_open that is unique to the runtime directory:
// "/zelvo" + the directory with '/' as '.' + "." + name.
std::string SessionObjectName(std::string_view runtimeDirectory, std::string_view name);

// A POSIX path as the core sees it (backslashes, Windows program names).
std::string PortPathOf(std::string_view posixPath);
// The core's path back on this system.
std::string PosixPathOf(std::string_view portPath);

// The device node behind "//./comN" under `deviceRoot` ("/dev"): COM1..COM8
// are ttyUSB0..7 (USB-to-serial bridges, where every receiver of this kind
// sits), COM9..COM12 ttyACM0..3, COM13..COM29 ttyS0..16. nullopt for any
// other name.
std::optional<std::string> ComPortDevice(std::string_view name, std::string_view deviceRoot);

}  // namespace wb::platform::linuxos
