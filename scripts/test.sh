#!/usr/bin/env bash
# Runs every test: the native unit and simulation tests, the Windows
# cross-build, and the checks of the Windows programs under Wine.
# Ends with one line "tests: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || { echo "dependency install failed"; echo "tests: 0 passed, 1 failed"; exit 1; }

failed_steps=0
step() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then
    echo "=== $name FAILED"
    failed_steps=$((failed_steps + 1))
    return 1
  fi
}

step "native configure" cmake --preset native >/dev/null
step "native build" cmake --build --preset native
step "windows configure" cmake --preset windows >/dev/null
step "windows build" cmake --build --preset windows

# ctest runs the native tests, and the Wine checks when the Windows build exists.
ctest_log=$(mktemp)
ctest --preset native -j2 --timeout 900 2>&1 | tee "$ctest_log"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -1)
rm -f "$ctest_log"
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
if [ -z "$summary" ]; then total=0; failed=1; fi
passed=$((total - failed))
failed=$((failed + failed_steps))

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
