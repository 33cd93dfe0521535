#!/usr/bin/env bash
# Idle wake-ups: the real telvo starts the demo project on QEMU (Debug.Start, a stop at main), and
# once it is halted and idle its threads' context switches (voluntary and involuntary, from
# /proc/<pid>/task/*/status) are counted over TELVO_BENCH_IDLE_SECONDS (default 10). Prints each
# thread that woke and the whole process's wake-ups per second against the target (< 10).
# TELVO_BENCH_IDLE_COMMANDS adds console lines after Debug.Start (e.g. Window.Show "Timeline"), so
# that the count covers those windows shown while halted.
#   idle_wakeups.sh <telvo executable> <examples folder of the same build>
set -uo pipefail
telvo="$(realpath -- "$1")" # the run starts in its own folder
examples="$(realpath -- "$2")"
seconds="${TELVO_BENCH_IDLE_SECONDS:-10}"
target=10
extra="${TELVO_BENCH_IDLE_COMMANDS:-}"
commands="Debug.Start"
shown=""
if [[ -n "$extra" ]]; then
  commands+=$'\n'"$extra"
  shown=" with ${extra//$'\n'/, }"
fi

home="$(mktemp -d)"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then
    local children
    children="$(cat /proc/"$pid"/task/*/children 2>/dev/null)"
    kill "$pid" 2>/dev/null
    for child in $children; do kill -9 "$child" 2>/dev/null; done
    sleep 1
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/example" "$home/.config/Morvex"
cp "$examples/demo/demo.vorproj" "$examples/demo/cm3_demo.elf" "$home/example/" || {
  echo "idle wake-ups: not measured (no demo in $examples)"
  exit 1
}
folder="$(cd "$home/example" && pwd -P)"
printf '[Trust]\nFolders=%s\n' "$folder" > "$home/.config/Morvex/Telvo.conf"
log="$home/log"
(cd "$home" && exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen TELVO_TEST_COMMANDS="$commands" \
  "$telvo" -project "$folder/demo.vorproj" -debug -logfile "$log" > "$home/out" 2>&1) &
pid=$!

# The first stop, then a moment for the windows' follow-up work after it.
for _ in $(seq 240); do
  grep -qi "breaked at" "$log" 2>/dev/null && break
  sleep 0.25
done
if ! grep -qi "breaked at" "$log" 2>/dev/null; then
  echo "idle wake-ups: not measured (no stop within 60 s)"
  exit 1
fi
sleep 2

snapshot() {
  local task
  for task in /proc/"$pid"/task/*; do
    local name switches
    name="$(tr ' ' _ < "$task/comm" 2>/dev/null)" || continue
    switches="$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$task/status" 2>/dev/null)" || continue
    echo "${task##*/} $switches $name"
  done | sort
}
before="$(snapshot)"
sleep "$seconds"
after="$(snapshot)"
join <(echo "$before") <(echo "$after") | awk -v seconds="$seconds" -v target="$target" -v shown="$shown" '
  { d = $4 - $2; total += d; if (d > 0) printf "  thread %s (%s): %.1f wake-ups/s\n", $1, $3, d / seconds }
  END {
    rate = total / seconds
    printf "idle_wakeups_per_s=%.1f over %d s halted%s (target < %d)%s\n", rate, seconds, shown, target,
           rate < target ? "" : "  OVER TARGET"
  }'
