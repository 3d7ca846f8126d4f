#!/usr/bin/env bash
# One fuzz campaign on one core: builds fuzz_TARGET in the fuzz preset and
# runs it for SECONDS on a working corpus under build/fuzz/corpus/TARGET,
# seeded from fuzz/corpus/TARGET (the seeds in the repository stay as they
# are). Findings land in build/fuzz/findings/TARGET.
#   scripts/fuzz.sh TARGET SECONDS [more libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options]" >&2
  echo "targets: $(cd fuzz/corpus && echo *)" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2

[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j1 --target "fuzz_$target"

work=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target
mkdir -p "$work" "$findings"
exec "build/fuzz/fuzz/fuzz_$target" -dict="fuzz/dict/$target.dict" -max_total_time="$seconds" \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$work" "fuzz/corpus/$target"
