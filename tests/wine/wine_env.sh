#!/usr/bin/env bash
# Common set-up for running the Windows programs under Wine: one prefix per
# test run (made by the wine_prefix fixture), a quiet Wine, a headless display.
# Sourced by the Wine checks. Exit code 77 tells ctest a check was skipped.
set -uo pipefail

export WINEPREFIX=${WB_WINE_PREFIX:?WB_WINE_PREFIX not set}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers

skip() {
  echo "SKIPPED: $*"
  exit 77
}

command -v wine >/dev/null || skip "wine is not installed"
