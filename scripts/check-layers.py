#!/usr/bin/env python3
"""Fails, naming the line, when a source includes a header of a layer above it.

CMake stops an upward link (every target states what it links), but the one
include path of the tree would let a header-only upward include build; this
check closes that gap. Each folder may include its own headers and those of
the folders listed for it; the most specific folder in the table decides.
docs/architecture.md draws the layers.
"""
import pathlib
import re
import subprocess
import sys

# The link's common core: what the engine may use of the link.
LINK_CORE = ["link/board_formats.h", "link/board_features.h", "link/board_commands.h",
             "link/board_command_letters.h", "link/outline_frame.h", "link/command_stream.h"]
PORTABLE = ["platform/ports/", "shared/", "datafiles/"]
PROGRAM_LOGIC = PORTABLE + ["link/", "engine/", "boardview/"]
WIN32_SHELL = ["platform/win32/", "platform/loopback/"]
LINUX_SHELL = ["platform/linux/"]

# folder -> the folders and headers it may include besides its own.
ALLOWED = {
    "platform/ports/": [],
    "platform/loopback/": ["platform/ports/"],
    "platform/stdio/": ["platform/ports/"],
    "platform/memory/": ["platform/ports/"],
    "platform/win32/": ["platform/ports/", "platform/loopback/", "platform/stdio/", "shared/"],
    "platform/machine/": ["platform/ports/"],
    "platform/sim/": ["platform/ports/", "platform/machine/", "sim/kernel/", "shared/"],
    "platform/realtime/": ["platform/ports/", "platform/machine/"],
    "platform/linux/": ["platform/ports/", "platform/loopback/", "platform/stdio/"],
    "shared/": ["platform/ports/"],
    "datafiles/": ["platform/ports/", "shared/"],
    "recording/": ["platform/ports/", "shared/"],
    "boardview/": ["platform/ports/", "shared/", "engine/"] + LINK_CORE,
    "link/": PORTABLE,
    "engine/": ["platform/ports/", "shared/"] + LINK_CORE,
    "hiddriver/": PROGRAM_LOGIC,
    "comdriver/": PROGRAM_LOGIC,
    "supervisor/": PORTABLE,
    "tray/": PORTABLE,
    "receiverview/": PORTABLE + ["recording/"],
    "hiddriver/win32/": PROGRAM_LOGIC + WIN32_SHELL + ["hiddriver/"],
    "comdriver/win32/": PROGRAM_LOGIC + WIN32_SHELL + ["comdriver/"],
    "supervisor/win32/": PORTABLE + WIN32_SHELL + ["supervisor/"],
    "tray/win32/": PORTABLE + WIN32_SHELL + ["tray/"],
    "receiverview/win32/": PORTABLE + WIN32_SHELL + ["recording/", "receiverview/"],
    "hiddriver/linux/": PROGRAM_LOGIC + LINUX_SHELL + ["hiddriver/"],
    "comdriver/linux/": PROGRAM_LOGIC + LINUX_SHELL + ["comdriver/"],
    "supervisor/linux/": PORTABLE + LINUX_SHELL + ["supervisor/"],
    "tray/linux/": PORTABLE + LINUX_SHELL + ["tray/"],
    "sim/kernel/": [],
    "sim/receiver/": ["platform/ports/", "platform/realtime/", "platform/sim/", "sim/kernel/", "shared/",
                      "recording/"] + LINK_CORE,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rule_for(path):
    """The most specific folder of the table that holds path, or None."""
    folders = [folder for folder in ALLOWED if path.startswith(folder)]
    return max(folders, key=len) if folders else None


def violations(root):
    sources = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root, capture_output=True, text=True,
                             check=True).stdout.split()
    for source in sources:
        folder = rule_for(source)
        if folder is None:
            continue  # tests, tools, benchmarks and fuzz targets may use any layer
        allowed = [folder] + ALLOWED[folder]
        for number, line in enumerate((root / source).read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and "/" in match.group(1) and not any(match.group(1).startswith(a) for a in allowed):
                yield f"{source}:{number}: {folder} may not include {match.group(1)}"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) reach a layer above; see docs/architecture.md")
        return 1
    print("every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
