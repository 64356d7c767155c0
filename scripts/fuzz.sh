#!/usr/bin/env bash
# Fuzzes the parsers of outside bytes (targets: the fuzz/fuzz_*.cpp file names).
#   scripts/fuzz.sh <target> [seconds, default 60]   one target, in a scratch corpus kept under
#                                                    build/fuzz/corpus/<target> that grows run by run
#   scripts/fuzz.sh --all [seconds, default 10]      every target, each from its tracked seeds
#                                                    alone (what ./test.sh runs)
# LUNEDRA_JOBS (default: every core) caps the cores used for building and, with --all, the
# targets fuzzing at once (a libFuzzer run without -jobs/-workers is one process on one core).
# Installs what is missing (scripts/setup.sh), builds the fuzz preset's targets only, and copies
# the tracked seeds of fuzz/corpus/<target> into the scratch corpus, which libFuzzer grows: the
# tracked seeds are never written. Crashes are written to build/fuzz/crashes/<target>/; the
# script fails when any target crashed, leaked, hung or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
usage() {
  echo "usage: $0 <target> [seconds] | --all [seconds]; targets: ${targets[*]}" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
if [ "$1" = "--all" ]; then
  selected=("${targets[@]}")
  seconds="${2:-10}"
elif [ -f "fuzz/$1.cpp" ]; then
  selected=("$1")
  seconds="${2:-60}"
else
  usage
fi
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

jobs="${LUNEDRA_JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || {
  echo "LUNEDRA_JOBS must be a number of cores, not '$jobs'" >&2
  exit 2
}

./scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${selected[@]}" -j "$jobs"

# run <target> <scratch corpus>: fuzzes the target from its tracked seeds and the scratch corpus.
run() {
  local crashes="build/fuzz/crashes/$1"
  mkdir -p "$2" "$crashes"
  local seed
  for seed in "fuzz/corpus/$1"/*; do
    [ -e "$2/${seed##*/}" ] || cp "$seed" "$2/"
  done
  # An input that takes a minute is a hang, whatever the run's length. Qt's picture readers
  # may reserve up to the 2 GB picture limit before they find a file too short; only memory
  # really used (the default limit of 2 GB) counts as running out.
  "build/fuzz/fuzz/$1" "$2" -max_total_time="$seconds" -timeout=60 -malloc_limit_mb=4096 \
    -artifact_prefix="$crashes/"
}

if [ "$1" != "--all" ]; then
  run "$1" "build/fuzz/corpus/$1"
  exit 0
fi

# At most $jobs at once, each in a fresh scratch corpus, so that a run takes the same time
# every time. Each is reported as it ends.
logs=build/fuzz/logs
mkdir -p "$logs"
declare -A running=() # pid -> target
failed=0
reap() {
  local pid status=0
  wait -n -p pid || status=$?
  local t="${running[$pid]}"
  unset "running[$pid]"
  if [ "$status" -eq 0 ]; then
    echo "$t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$logs/$t.log" || echo 'done'), no fault"
  else
    failed=1
    echo "$t: FAILED (crashes in build/fuzz/crashes/$t/); the end of $logs/$t.log:" >&2
    tail -n 60 "$logs/$t.log" >&2
  fi
}
for t in "${selected[@]}"; do
  while [ "${#running[@]}" -ge "$jobs" ]; do reap; done
  rm -rf "build/fuzz/quick/$t"
  run "$t" "build/fuzz/quick/$t" >"$logs/$t.log" 2>&1 &
  running[$!]="$t"
done
while [ "${#running[@]}" -gt 0 ]; do reap; done
exit "$failed"
