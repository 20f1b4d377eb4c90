#!/bin/sh
# Runs a fuzz campaign of one target for a number of seconds; exits non-zero on any crash, hang,
# leak or sanitizer report (the input that caused it is left in BUILD_DIR/artifacts/TARGET/).
# Usage: sh fuzz/run.sh TARGET SECONDS [WORKERS] [BUILD_DIR]
#   TARGET    fuzz_assemble, fuzz_picture or fuzz_lsp (built by fuzz/build.sh)
#   WORKERS   parallel fuzzing processes on one corpus (default 1; logs in BUILD_DIR/logs/TARGET/)
# The corpus grows in BUILD_DIR/corpus/TARGET, starting from the seeds and the kept corpus fuzz/corpus/TARGET.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:?target}
seconds=${2:?seconds}
workers=${3:-1}
build=${4:-build-fuzz}
case $build in /*) ;; *) build="$root/$build" ;; esac

# The picture target may not make one allocation above 8 MB: its decoders' memory is bounded by
# the picture size limits, whatever a header claims.
limits=""
case $target in
    fuzz_assemble) dict=fuzz/tavrik.dict ;;
    fuzz_picture) dict=fuzz/pcx.dict; limits="-malloc_limit_mb=8" ;;
    fuzz_lsp) dict=fuzz/lsp.dict ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
esac

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
kept="fuzz/corpus/$target"
[ -d "$kept" ] || kept=""

# A hang is an input that runs 10 s; more than 2 GB of memory is a failure too.
set -- -dict="$root/$dict" -timeout=10 -rss_limit_mb=2048 $limits -max_total_time="$seconds" \
       -artifact_prefix="$artifacts/" -print_final_stats=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
if [ "$workers" -gt 1 ]; then
    # Independent processes on one corpus folder; each reloads what the others add.
    logs="$build/logs/$target"
    mkdir -p "$logs"
    pids=""
    i=1
    while [ "$i" -le "$workers" ]; do
        "$build/$target" "$@" "$corpus" "$build/seeds/$target" $kept >"$logs/worker-$i.log" 2>&1 &
        pids="$pids $!"
        i=$((i + 1))
    done
    for pid in $pids; do
        wait "$pid" || status=$?
    done
    total=0
    for log in "$logs"/worker-*.log; do
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        total=$((total + ${runs:-0}))
        tail -n 1 "$log" | sed "s|^|$(basename "$log"): |"
    done
    echo "$target: $total executions in $workers processes of $seconds s"
else
    "$build/$target" "$@" "$corpus" "$build/seeds/$target" $kept || status=$?
fi
if [ "$status" -ne 0 ] || ls "$artifacts" | grep -q .; then
    echo "fuzz campaign of $target FAILED (status $status); inputs in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
fi
echo "fuzz campaign of $target: no crash, hang, leak or sanitizer report in $seconds s"
