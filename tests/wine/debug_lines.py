#!/usr/bin/env python3
"""Prints a Wine program's debug lines, decoded from the code page it names.

usage: debug_lines.py STDERR_FILE [CODEPAGE]

Wine's +debugstr channel shows each OutputDebugStringA as
    ...:warn:debugstr:OutputDebugStringA "text"
with bytes above 0x7F (and control characters) escaped C-style. One line out
per call, its own line ends shown as \\n; a line that does not decode in the
code page is an error (exit code 1).
"""
import codecs
import re
import sys

CALL = re.compile(rb'OutputDebugStringA "(.*)"\s*$')


def main():
    path = sys.argv[1]
    codepage = sys.argv[2] if len(sys.argv) > 2 else "ascii"
    failed = False
    with open(path, "rb") as stream:
        for raw in stream:
            match = CALL.search(raw)
            if not match:
                continue
            text_bytes, _ = codecs.escape_decode(match.group(1))
            try:
                text = text_bytes.decode(codepage)
            except UnicodeDecodeError as error:
                print(f"undecodable in {codepage}: {text_bytes!r} ({error})")
                failed = True
                continue
            print(text.replace("\n", "\\n"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
