#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs each for a
# bounded time, going on past a finding: every input that crashed, leaked or hung is kept in
# build/fuzz/findings/<target>/ and named in the summary at the end.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]   (default: all)
# FUZZ_JOBS (default 1) runs that many fuzzing processes per target at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=build/fuzz
jobs=${FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBUILD_FUZZERS=ON -DSANITIZE=ON \
    -DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < <(sed -n 's/^add_fuzzer(\(fuzz_[A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
cmake --build "$build" --target "${targets[@]}" -j2

summary=()
found=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/$target.log"
    mkdir -p "$corpus" "$findings"
    seeds=()
    [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
    marker=$(mktemp)
    echo "== $target for ${seconds}s (log: $log)"
    # Fork mode with the ignore flags keeps fuzzing after a crash, a leak or a time-out.
    "$build/fuzz/$target" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
        >"$log" 2>&1 || true
    # Fork mode's last progress line: "#<runs>: cov: ... time: <seconds>s job: ...".
    progress=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
    runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$progress")
    elapsed=$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<<"$progress")
    rate=$([ -n "$runs" ] && [ "${elapsed:-0}" -gt 0 ] && echo $((runs / elapsed)) || echo "?")
    mapfile -t new < <(find "$findings" -type f -newer "$marker" | sort)
    rm -f "$marker"
    if [ ${#new[@]} -gt 0 ]; then
        found=1
        summary+=("$target: ${#new[@]} FINDINGS after ${runs:-?} runs: ${new[*]}")
    else
        summary+=("$target: no finding in ${seconds}s, ${runs:-?} runs, $rate exec/s")
    fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $found
