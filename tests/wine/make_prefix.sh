#!/usr/bin/env bash
# Creates this test run's Wine prefix once; the other Wine checks use it.
source "$(dirname "$0")/wine_env.sh"
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
if ! timeout 300 wineboot -i >/dev/null 2>&1; then
  skip "wine could not create a prefix in $WINEPREFIX"
fi
timeout 60 wineserver -w 2>/dev/null
echo "wine prefix ready: $WINEPREFIX"
