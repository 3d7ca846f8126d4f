#!/usr/bin/env bash
# The suite's main job on the simulated PC: ZelvoHID starts against the
# receiver model, a person calibrates with 9 targets and writes "HELLO" on
# the board. Prints the driver's steps, its debug log and the pointer
# actions, and names the picture of pen against pointer it writes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native --target suite-demo

picture=build/demo/pen-vs-pointer.svg
build/native/tools/demo/suite-demo "$picture"
