#!/usr/bin/env bash
# Runs one Windows console check under Wine and passes on its exit code.
source "$(dirname "$0")/wine_env.sh"
program=$1
[ -f "$program" ] || skip "$program was not built (run the windows preset first)"
require_prefix
timeout 120 wine "$program"
