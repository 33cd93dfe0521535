#!/usr/bin/env bash
# Exit with ten million traced instructions: a fresh telvo opens a copy of the demo project (no
# target connection), the test commands show the Instruction Trace window, load a snapshot holding
# only a trace of 10,000,000 instructions (crafted by tests/io/snapshot/snapshot_walker.py) and type
# File.Exit. Beside it, the same run without the load (the window shown, empty). Each process is
# timed from its start to its exit (wall time, processor time of all its threads, peak resident
# memory); the exit is the time from the log's "Test command: File.Exit" (on the log's clock, which
# starts in main) to the process's end, so it also holds the start-up before main, alike in both
# runs. The runs alternate, so both see the same machine; medians are printed.
#   trace_exit.sh <telvo executable> <examples folder of the same build> <source folder>
#   TELVO_BENCH_RUNS  runs of each (default 3)
set -uo pipefail
telvo="$(realpath -- "$1")" # the runs start in the home folder
examples="$(realpath -- "$2")"
source="$(realpath -- "$3")"
runs="${TELVO_BENCH_RUNS:-3}"
insts=10000000
target_ms=1000

home="$(mktemp -d)"
trap '[[ -n "${TELVO_BENCH_KEEP:-}" ]] || rm -rf "$home"' EXIT
mkdir -p "$home/example" "$home/.config/Morvex"
cp "$examples/demo/demo.vorproj" "$examples/demo/cm3_demo.elf" "$home/example/" || {
  echo "trace exit: not measured (no demo in $examples)"
  exit 1
}
folder="$(cd "$home/example" && pwd -P)"
printf '[Trust]\nFolders=%s\n' "$folder" > "$home/.config/Morvex/Telvo.conf"

# The trace runs through four functions of the demo, as the whole-chain test's does.
starts=()
for function in accumulate add chain_inner chain_leaf; do
  address="$(arm-none-eabi-nm "$folder/cm3_demo.elf" | awk -v f="$function" '$2 == "T" && $3 == f { print "0x" $1 }')"
  if [[ -z "$address" ]]; then
    echo "trace exit: not measured (nm does not list $function)"
    exit 1
  fi
  starts+=("$address")
done
snapshot="$home/trace.vorsnap"
timeout 300 python3 "$source/tests/io/snapshot/snapshot_walker.py" craft-trace "$insts" "$snapshot" "${starts[@]}" || {
  echo "trace exit: not measured (the snapshot could not be crafted)"
  exit 1
}

# run NAME COMMANDS: one run; prints "wall_ms cpu_ms peak_kb exit_ms held" (held: the window's
# instructions at the exit, from its status line in the log; -1 when the run failed).
run() {
  local name="$1" commands="$2"
  local log="$home/$name.log"
  rm -f "$log"
  local start end
  start="$(date +%s%N)"
  (cd "$home" && exec /usr/bin/time -f '%U %S %M' -o "$home/$name.time" timeout --kill-after=10 300 \
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" \
    QT_QPA_PLATFORM=offscreen TELVO_TEST_COMMANDS="$commands" \
    "$telvo" -project "$folder/demo.vorproj" -debug -logfile "$log" -loginterval 0 > "$home/$name.out" 2>&1)
  local status=$?
  end="$(date +%s%N)"
  local exit_stamp held
  exit_stamp="$(awk '/Test command: File.Exit/ { split($3, t, ":"); print t[1] * 1000 + t[2]; exit }' "$log" 2>/dev/null)"
  held="$(awk '/Test command: File.Exit/ { exit } /Leaving CInstTraceWindow::ProcessTraceBuffer: / { n = $0 }
    END { sub(/.*Instruction trace: /, "", n); sub(/ instructions.*/, "", n); gsub(/[^0-9]/, "", n); print n == "" ? -1 : n }' \
    "$log" 2>/dev/null)"
  if [[ "$status" != 0 || -z "$exit_stamp" ]]; then
    echo "-1 -1 -1 -1 -1"
    return
  fi
  awk -v wall="$(((end - start) / 1000000))" -v stamp="$exit_stamp" -v held="$held" \
    '{ printf "%d %d %d %d %s\n", wall, ($1 + $2) * 1000, $3, wall - stamp, held }' "$home/$name.time"
}

with_trace=$'Window.Show "Instruction Trace"\nDebug.LoadSnapshot "'"$snapshot"$'"\nFile.Exit'
without=$'Window.Show "Instruction Trace"\nFile.Exit'
: > "$home/with"
: > "$home/without"
for _ in $(seq "$runs"); do
  run with "$with_trace" >> "$home/with"
  run without "$without" >> "$home/without"
done

# median FILE COLUMN
median() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
failed=0
for name in with without; do
  if grep -q '^-1 ' "$home/$name"; then
    echo "trace exit: a run $name the trace failed (not measured)"
    failed=1
  fi
done
[[ "$failed" == 0 ]] || exit 1
held="$(median "$home/with" 5)"
printf 'trace_exit without_trace: wall_ms=%d cpu_ms=%d peak_kb=%d exit_ms=%d\n' \
  "$(median "$home/without" 1)" "$(median "$home/without" 2)" "$(median "$home/without" 3)" "$(median "$home/without" 4)"
exit_ms="$(median "$home/with" 4)"
verdict="ok"
((exit_ms < target_ms)) || verdict="OVER TARGET"
printf 'trace_exit with_trace: insts=%d window_insts=%s wall_ms=%d cpu_ms=%d peak_kb=%d exit_ms=%d (target: exit < %d ms) %s\n' \
  "$insts" "$held" "$(median "$home/with" 1)" "$(median "$home/with" 2)" "$(median "$home/with" 3)" "$exit_ms" \
  "$target_ms" "$verdict"
