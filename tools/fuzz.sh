#!/usr/bin/env bash
# Runs every fuzz harness of a fuzz build for SECONDS each, all at once, from its
# committed seeds and regression inputs; fails on any finding.
#   tools/fuzz.sh BUILD_DIR [SECONDS]      (./dev.sh fuzz [SECONDS] builds and runs it)
# A finding is kept as BUILD_DIR/fuzz-run/NAME/artifacts/crash-* (or leak-, timeout-);
# rerun it with BUILD_DIR/bin/NAME FILE.
set -euo pipefail

build=${1:?usage: tools/fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
harnesses=(fuzz_transport fuzz_drivers fuzz_devicelist fuzz_simrequests)
run="$build/fuzz-run"
rm -rf "$run"

pids=()
for name in "${harnesses[@]}"; do
    dir="$run/$name"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    inputs=("tests/fuzz/corpus/$name")
    [ -d "tests/fuzz/regressions/$name" ] && inputs+=("tests/fuzz/regressions/$name")
    # A harness with suppressions needs whole stacks for them (Qt has no frame pointers).
    lsan= asan=
    if [ -f "tests/fuzz/lsan-${name#fuzz_}.supp" ]; then
        lsan="suppressions=$PWD/tests/fuzz/lsan-${name#fuzz_}.supp"
        asan=fast_unwind_on_malloc=0
    fi
    LSAN_OPTIONS="$lsan" ASAN_OPTIONS="$asan" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/bin/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
        "$dir/corpus" "${inputs[@]}" >"$dir/log" 2>&1 &
    pids+=($!)
done

failed=0
printf '%-18s %12s %10s %8s  %s\n' harness executions "exec/s" corpus result
for i in "${!harnesses[@]}"; do
    name=${harnesses[$i]}
    dir="$run/$name"
    if wait "${pids[$i]}"; then result=ok; else result="FINDING (see $dir/log)"; failed=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
    units=$(find "$dir/corpus" -type f | wc -l)
    printf '%-18s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$units" "$result"
done
if [ "$failed" -ne 0 ]; then
    for name in "${harnesses[@]}"; do
        ls "$run/$name/artifacts/"* 2>/dev/null && tail -n 40 "$run/$name/log"
    done
    exit 1
fi
