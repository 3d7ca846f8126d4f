#!/usr/bin/env bash
# Fails, naming the files, when a C++ source is not formatted as
# .clang-format says. `scripts/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
  clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted (run scripts/check-format.sh --fix): %s\n' "${unformatted[@]}"
  exit 1
fi
echo "all ${#sources[@]} C++ sources formatted"
