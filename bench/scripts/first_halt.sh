#!/usr/bin/env bash
# Launch to first halt: a fresh telvo opens a copy of the demo project (mps2-an385 on QEMU), the
# test commands start the session (Debug.Start: start QEMU, connect, download, reset, run to main)
# and the project's AfterTargetHalt ends the program at that first stop. Beside it, gdb-multiarch
# -batch does the same work: starts QEMU (through a pipe), connects, loads, resets, breaks at main
# and ends (kill). Each process is timed from its start to its exit: wall time and processor time of
# all its threads and of the QEMU it waited for. The runs alternate, so both see the same machine.
# The figure compared is when telvo's log reports the first halt ("Debugger has breaked at", on the
# log's clock, which starts in main) against gdb's whole run: telvo's wall and processor time to its
# exit are printed too, but its exit tears down windows and QEMU, which gdb's "kill" does not wait for.
#   first_halt.sh <telvo executable> <examples folder of the same build>
#   TELVO_BENCH_RUNS  runs of each (default 3)
set -uo pipefail
telvo="$(realpath "$1")"
examples="$(realpath "$2")"
runs="${TELVO_BENCH_RUNS:-3}"
target_ratio=1.5

home="$(mktemp -d)"
trap '[[ -n "${TELVO_BENCH_KEEP:-}" ]] || rm -rf "$home"' EXIT
mkdir -p "$home/example" "$home/.config/Morvex"
cp "$examples/demo/demo.vorproj" "$examples/demo/cm3_demo.elf" "$home/example/" || {
  echo "first halt: not measured (no demo in $examples)"
  exit 1
}
printf '\nvoid AfterTargetHalt (void) {\n  File.Exit ();\n}\n' >> "$home/example/demo.vorproj"
folder="$(cd "$home/example" && pwd -P)"
printf '[Trust]\nFolders=%s\n' "$folder" > "$home/.config/Morvex/Telvo.conf"
elf="$folder/cm3_demo.elf"

# measure OUT-FILE COMMAND...: "wall_s cpu_s" of the command (its children it waited for included).
measure() {
  local out="$1"
  shift
  /usr/bin/time -f '%e %U %S' -o "$out.time" timeout --kill-after=10 120 "$@" > "$out.stdout" 2>&1
  local status=$?
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$out.time" | tail -1 > "$out"
  return "$status"
}

telvo_run() {
  local log="$home/log"
  rm -f "$log"
  (cd "$home" && measure "$home/telvo.fig" env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    TELVO_TEST_COMMANDS="Debug.Start" "$telvo" -project "$folder/demo.vorproj" -debug -logfile "$log")
  local status=$?
  local halt
  halt="$(awk '/Debugger has breaked at/ { split($3, t, ":"); printf "%.3f", t[1] + t[2] / 1000; exit }' "$log")"
  [[ "$status" == 0 && -n "$halt" ]] || return 1
  echo "$(cat "$home/telvo.fig") $halt"
}

gdb_run() {
  measure "$home/gdb.fig" gdb-multiarch -batch -nx -ex "set confirm off" \
    -ex "target remote | exec qemu-system-arm -M mps2-an385 -cpu cortex-m3 -S -display none -monitor none -serial null -gdb stdio" \
    -ex load -ex "monitor system_reset" -ex "tbreak main" -ex continue -ex "info line *\$pc" -ex kill "$elf"
  # Its exit status says nothing: "kill" may end on a broken pipe once QEMU has gone.
  grep -q 'Line [0-9]* of ".*demo.c"' "$home/gdb.fig.stdout" || return 1
  cat "$home/gdb.fig"
}

telvo_walls=()
gdb_walls=()
for run in $(seq "$runs"); do
  if ! t="$(telvo_run)"; then
    echo "first halt: not measured (telvo did not reach its first halt and end, run $run)"
    exit 1
  fi
  if ! g="$(gdb_run)"; then
    echo "first halt: not measured (gdb-multiarch did not break at main, run $run)"
    exit 1
  fi
  read -r tw tc th <<< "$t"
  read -r gw gc <<< "$g"
  printf '  run %d: telvo wall %.3f s, processor %.3f s, halt reported at %.3f s | gdb -batch wall %.3f s, processor %.3f s\n' \
    "$run" "$tw" "$tc" "$th" "$gw" "$gc"
  telvo_walls+=("$th")
  gdb_walls+=("$gw")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minimum() { printf '%s\n' "$@" | sort -n | head -1; }
tm="$(median "${telvo_walls[@]}")"
gm="$(median "${gdb_walls[@]}")"
awk -v tmin="$(minimum "${telvo_walls[@]}")" -v tm="$tm" -v gmin="$(minimum "${gdb_walls[@]}")" -v gm="$gm" \
  -v target="$target_ratio" 'BEGIN {
    ratio = tm / gm
    printf "first_halt: telvo halt reported %.3f / %.3f s (min / median), gdb -batch %.3f / %.3f s, ratio of medians %.2f (target <= %.1f)%s\n",
           tmin, tm, gmin, gm, ratio, target, ratio <= target ? "" : "  OVER TARGET"
  }'
