#!/usr/bin/env bash
# Makes outputs in the target-program folder that every build preset of one source tree shares.
# The command runs only when an output is missing, older than an input or was made by another
# command line, so the presets build each target program once between them, and the oracle
# answers kept for a program (keyed by its path and bytes) serve every preset. A lock per
# output keeps two builds that run at once from making the same output twice.
# Usage: shared-output.sh <shared folder> --out <output>... --in <input>... --run <command>...
set -euo pipefail

folder=$1
shift
outputs=()
inputs=()
mode=""
while (($#)); do
  case "$1" in
  --out | --in) mode=$1 ;;
  --run)
    shift
    break
    ;;
  *) if [[ $mode == --out ]]; then outputs+=("$1"); else inputs+=("$1"); fi ;;
  esac
  shift
done
if ((${#outputs[@]} == 0 || $# == 0)); then
  echo "shared-output.sh: usage: <folder> --out <output>... --in <input>... --run <command>..." >&2
  exit 2
fi

# What made the outputs: their command line, kept with their lock in the folder's meta folder.
meta="$folder/.shared-output"
mkdir -p "$meta"
command_text=$(printf '%q ' "$@")
stamp="$meta/$(printf '%s' "${outputs[*]}" | sha256sum | cut -c1-32)"
exec 9>"$stamp.lock"
# Whoever holds the lock is making these outputs: seconds at most.
if ! flock -w 600 9; then
  echo "shared-output.sh: ${outputs[0]} stayed locked for 600 s" >&2
  exit 1
fi

fresh=1
[[ -f $stamp.cmd && $(<"$stamp.cmd") == "$command_text" ]] || fresh=0
for out in "${outputs[@]}"; do
  ((fresh)) || break
  if [[ ! -e $out ]]; then
    fresh=0
    break
  fi
  for input in "${inputs[@]}"; do
    if [[ $input -nt $out ]]; then
      fresh=0
      break
    fi
  done
done
((fresh)) && exit 0

rm -f "$stamp.cmd"
"$@"
printf '%s' "$command_text" >"$stamp.cmd"
