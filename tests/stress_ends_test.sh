#!/usr/bin/env bash
# scripts/stress ended by a signal (INT, TERM, HUP: what a terminal or a CI
# time limit sends) or by a failure of its own leaves nothing it started
# running: its busy loops, its run loops, the test programs and what those
# started. Fake test programs stand in for the real ones, each recording its
# own number and those of two children that would run for ever.
set -euo pipefail
stress=$(cd "$(dirname "$0")/.." && pwd)/scripts/stress
work=$(mktemp -d /tmp/korvo-stress-XXXXXX)
trap 'rm -rf "$work"' EXIT

# "<pid>:<start time>" while the process runs (a number used again later is
# another process), nothing once it is gone or has ended unreaped.
running() {
  local pid=$1 stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 0
  set -- ${stat##*) }  # the fields after the name, from the third (the state) on
  [ "$1" = Z ] || echo "$pid:${20}"
}
descendants() {
  local p
  for p in $(pgrep -P "$1" || true); do
    echo "$p"
    descendants "$p"
  done
}
# Waits up to a minute for the command given to succeed.
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  return 1
}
recorded() { [ "$(wc -l <"$1" 2>/dev/null || echo 0)" -ge "$2" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

failures=0
for how in TERM INT HUP failure; do
  tree=$work/$how
  mkdir -p "$tree/tests"
  for name in korvo_tests_a_mt korvo_tests_b_mt; do
    printf '#!/bin/bash\nfor i in 1 2; do sleep 1000 & echo $! >>"$FAKE_PIDS"; done\necho $$ >>"$FAKE_PIDS"\nwait\n' \
      >"$tree/tests/$name"
  done
  # The failing program fails when the test says so.
  printf '#!/bin/bash\nuntil [ -e "$FAKE_PIDS.fail" ]; do sleep 0.1; done\nexit 1\n' >"$tree/tests/korvo_tests_c_mt"
  [ "$how" = failure ] || rm "$tree/tests/korvo_tests_c_mt"
  chmod +x "$tree"/tests/*
  touch "$tree/pids"
  # A command put in the background by a shell without job control starts
  # with INT ignored, which no trap can undo: the default is put back.
  FAKE_PIDS=$tree/pids KORVO_STRESS_LOAD=1 env --default-signal=INT bash "$stress" "$tree" 600 >"$tree/out" 2>&1 &
  pid=$!
  wait_for recorded "$tree/pids" 6 || true
  started=$(for p in $(descendants "$pid") $(cat "$tree/pids"); do running "$p"; done)
  if [ "$how" = failure ]; then
    touch "$tree/pids.fail"
  else
    kill -"$how" "$pid"
  fi
  if ! wait_for gone "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  code=0
  wait "$pid" || code=$?
  left="" strays=()
  for entry in $started; do
    if [ "$(running "${entry%%:*}")" = "$entry" ]; then
      left+=" $(ps -o pid=,args= -p "${entry%%:*}" || true)"
      strays+=("${entry%%:*}")
    fi
  done
  if ((${#strays[@]} > 0)); then
    kill -KILL "${strays[@]}" 2>/dev/null || true
  fi
  case $how in TERM) want=143 ;; INT) want=130 ;; HUP) want=129 ;; failure) want=1 ;; esac
  if [ "$code" != "$want" ] || [ -n "$left" ]; then
    echo "FAILED: scripts/stress ended by $how: exit $code (wanted $want); still running:${left:- nothing}"
    cat "$tree/out"
    failures=$((failures + 1))
  else
    echo "ok: ended by $how, exit $code, nothing of $(echo "$started" | wc -w) processes left"
  fi
done
exit $((failures > 0))
