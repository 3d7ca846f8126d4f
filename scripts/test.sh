#!/usr/bin/env bash
# Runs every test: the native unit and simulation tests (with them the Linux
# programs, their end-to-end checks under Xvfb and their .deb, which the
# native build makes), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, both drivers on real
# threads under ThreadSanitizer, the Windows cross-builds
# (product, loopback and portable), the signing check, the checks of the
# Windows programs and their packages under Wine, and a short run of every
# fuzz target.
# Ends with one line "tests: N passed, N failed, N skipped". A skip is never
# a pass; under CI (CI=true) a skipped Wine check counts as a failure, since
# there every tool it needs has been installed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || { echo "dependency install failed"; echo "tests: 0 passed, 1 failed, 0 skipped"; exit 1; }

passed=0
failed=0
skipped=0

last_step_failed=0
step() {
  local name=$1; shift
  local started=$SECONDS
  echo "=== $name"
  last_step_failed=0
  if ! "$@"; then
    echo "=== $name FAILED"
    failed=$((failed + 1))
    last_step_failed=1
  fi
  echo "=== $name took $((SECONDS - started)) s"
}

# Adds one ctest run's totals to the counts.
run_ctest() {
  local preset=$1 log started=$SECONDS
  log=$(mktemp)
  echo "=== ctest $preset"
  ctest --preset "$preset" -j2 --timeout 900 2>&1 | tee "$log"
  echo "=== ctest $preset took $((SECONDS - started)) s"
  local summary total failures
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$summary" ]; then
    echo "=== ctest $preset gave no summary"
    failed=$((failed + 1))
    rm -f "$log"
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failures=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  # ctest counts a skipped test among the passed ones; it lists each as
  # "<number> - <name> (Skipped)" under "The following tests did not run".
  local skips
  skips=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")
  passed=$((passed + total - failures - skips))
  failed=$((failed + failures))
  if [ "${CI:-}" = "true" ]; then
    [ "$skips" -gt 0 ] && echo "=== ctest $preset: $skips skipped; under CI a skip is a failure"
    failed=$((failed + skips))
  else
    skipped=$((skipped + skips))
  fi
  rm -f "$log"
}

# Through ccache, the loopback and portable Windows trees reuse the windows
# tree's objects (they differ in a handful of files), and a second run of
# this command recompiles only what changed. The trees of the programs and
# the fuzz tree treat a warning as an error; the GCC sanitizer trees do not,
# since GCC's flow-based warnings misfire under -fsanitize (libstdc++'s own
# std::regex gives -Wmaybe-uninitialized there) while the same sources build
# clean in the native tree.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
configure() {
  local strict=ON
  case "$1" in sanitize | tsan) strict=OFF ;; esac
  cmake --preset "$1" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_COMPILE_WARNING_AS_ERROR=$strict >/dev/null
}

# A tree that does not configure or build ends the run: its tests, and the
# Wine checks that use its programs, would otherwise run on stale binaries.
build_step() {
  local name=$1
  step "$@"
  if [ "$last_step_failed" = 1 ]; then
    echo "=== $name failed: no test runs on what an earlier build left"
    echo "tests: $passed passed, $failed failed, $skipped skipped"
    exit 1
  fi
}

step "format" bash scripts/check-format.sh
step "layers" python3 scripts/check-layers.py
build_step "native configure" configure native
build_step "native build" cmake --build --preset native
build_step "windows configure" configure windows
build_step "windows build" cmake --build --preset windows
build_step "windows-loopback configure" configure windows-loopback
build_step "windows-loopback build" cmake --build --preset windows-loopback
build_step "windows-portable configure" configure windows-portable
build_step "windows-portable build" cmake --build --preset windows-portable
# The native preset's ctest also runs the Wine checks against build/windows,
# build/windows-loopback and build/windows-portable, the signing check, and
# the Linux checks (linux.*: the programs end to end, the .deb in a fresh root).
run_ctest native

build_step "sanitize configure" configure sanitize
build_step "sanitize build" cmake --build --preset sanitize
run_ctest sanitize

# Both drivers on real threads and the real clock under ThreadSanitizer; the
# preset sets TSAN_OPTIONS so that any race report fails the test.
build_step "tsan configure" configure tsan
build_step "tsan build" cmake --build --preset tsan
run_ctest tsan

# Each fuzz target briefly, on its seeds and whatever it finds from them in a
# throw-away corpus; a crash, leak or broken invariant fails it.
run_fuzz_target() {
  local target=$1 work
  work=$(mktemp -d)
  echo "=== fuzz $target"
  if build/fuzz/fuzz/"fuzz_$target" -dict="fuzz/dict/$target.dict" -runs=4000 -max_total_time=10 \
      -artifact_prefix="$work/" "$work" "fuzz/corpus/$target" >"$work.log" 2>&1; then
    tail -1 "$work.log"
    passed=$((passed + 1))
  else
    tail -40 "$work.log"
    echo "=== fuzz $target FAILED"
    failed=$((failed + 1))
  fi
  rm -rf "$work" "$work.log"
}

# The fuzz tree is built for AVX2 (clang needs it for the AVX2 kernels);
# on a CPU without it the targets are reported as skipped, not run.
if grep -qw avx2 /proc/cpuinfo; then
  build_step "fuzz configure" configure fuzz
  build_step "fuzz build" cmake --build --preset fuzz
  for corpus in fuzz/corpus/*/; do
    run_fuzz_target "$(basename "$corpus")"
  done
else
  echo "=== fuzz: this CPU has no AVX2; every target skipped"
  skipped=$((skipped + $(ls -d fuzz/corpus/*/ | wc -l)))
fi

echo "=== all steps took $SECONDS s"
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
