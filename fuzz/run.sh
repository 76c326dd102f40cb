#!/usr/bin/env bash
# Runs the fuzz targets of a build folder one after another and prints, for
# each, the executions, the coverage (edges) and the crashes.
#
#   fuzz/run.sh BUILD SECONDS [TARGET...]   fuzz each target for SECONDS
#   fuzz/run.sh BUILD --smoke [TARGET...]   run each target over its seed corpus only
#
# A fuzzing run works on a copy of fuzz/corpus/<target> in BUILD/corpus, so
# what it grows stays out of the repository; inputs that break a target are
# written to BUILD/findings/ and the script exits 1. One target at a time:
# the machine is shared.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD SECONDS|--smoke [TARGET...]}
mode=${2:?usage: fuzz/run.sh BUILD SECONDS|--smoke [TARGET...]}
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json_record workbook xls_records office_text reader_protocol mcp_json command_args csv text_decode)
fi
if [ "$mode" != --smoke ] && ! [[ "$mode" =~ ^[0-9]+$ ]]; then
  echo "fuzz/run.sh: the run length is a number of seconds, not '$mode'" >&2
  exit 2
fi

# Leaks are faults; a run stops at the first undefined behaviour (the
# targets are built with -fno-sanitize-recover).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/findings"
failed=0
printf '%-16s %12s %8s %8s\n' target executions edges crashes
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz/run.sh: $bin is not built" >&2
    exit 2
  fi
  seeds="$here/corpus/$t"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  log="$build/findings/$t.log"
  # Inputs up to 64 KiB, except for the legacy .xls records: a compound
  # file's tables and chains grow with its size, and a damaged one that
  # costs a hundred times its size (a chain walked round a loop) passes the
  # limits below at 64 KiB and only trips them at a few MiB, the size of an
  # ordinary workbook. So that target takes inputs up to 4 MiB.
  max_len=65536
  [ "$t" = xls_records ] && max_len=4194304
  # Over 1 s for one input is a hang; the sanitizers make the code about
  # twice as slow, hence 2 s here. FUZZ_TIMEOUT raises it for runs on a
  # loaded machine, where a stalled process is not a slow input (a finding
  # is then run again alone to tell).
  common=(-timeout="${FUZZ_TIMEOUT:-2}" -max_len="$max_len" -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$build/findings/$t-" "${dict[@]}")
  if [ "$mode" = --smoke ]; then
    "$bin" "${common[@]}" -runs=0 "$seeds" >"$log" 2>&1
  else
    work="$build/corpus/$t"
    mkdir -p "$work"
    cp -n "$seeds"/* "$work"/ 2>/dev/null
    "$bin" "${common[@]}" -max_total_time="$mode" "$work" "$seeds" >"$log" 2>&1
  fi
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  # A slow unit (over 10 s on this machine) is written out too, but the run
  # goes on: it is no crash, and is listed below to be run again alone.
  crashes=$(grep '^artifact_prefix=.*Test unit written to' "$log" | grep -vc -- '-slow-unit-')
  if [ "$rc" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-16s %12s %8s %8s\n' "$t" "${execs:-?}" "${edges:-?}" "$crashes"
  grep -o 'Test unit written to .*-slow-unit-.*' "$log" | sed 's/^Test unit written to /    slow unit: /'
  if [ "$crashes" -ne 0 ]; then
    failed=1
    grep -E 'ERROR|SUMMARY|fuzz property failed|detail:|Test unit written' "$log" | head -8 | sed 's/^/    /'
    echo "    (log: $log)"
  fi
done
exit $failed
