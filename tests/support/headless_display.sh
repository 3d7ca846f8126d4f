#!/usr/bin/env bash
# What the Wine and the Linux end-to-end checks share: waiting for a
# condition, and a headless X display of their own. Sourced by
# tests/wine/wine_env.sh and tests/linux/linux_env.sh, which give the
# script's fail, $started (SECONDS at the run's start) and the pids array
# of what ends with the run.

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND every 0.2 s; calls
# the script's own fail when it does not succeed in time.
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "no $what within ${seconds} s"
    sleep 0.2
  done
  echo "ok: $what ($((SECONDS - started)) s)"
}

# start_display FIRST LAST: a headless 1024 x 768 X server on the first free
# display number in FIRST..LAST (each check has its own range, so two checks
# never share one), exported as DISPLAY once it answers. Xvfb also gets the
# options in the array xvfb_options, where the sourcing script sets one.
start_display() {
  local display
  for display in $(seq "$1" "$2"); do [ -e "/tmp/.X11-unix/X$display" ] || break; done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp ${xvfb_options[@]+"${xvfb_options[@]}"} >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$display"
  wait_for 15 "X display $DISPLAY" xdotool getmouselocation
}
