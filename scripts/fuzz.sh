#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own tree and runs each one for a short, bounded time,
# starting from the test fixtures. Any crash, sanitizer report, time-out or out-of-memory fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUILLMARK_FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${QUILLMARK_FUZZ_SECONDS:-20}"
jobs="${QUILLMARK_FUZZ_JOBS:-3}"

export CCACHE_BASEDIR="$root"
# The fuzzers are built by a second compiler; its own warnings must not fail the fuzzing run (the main build
# keeps warnings as errors).
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMARK_FUZZ=ON -DQUILLMARK_BUILD_TESTS=OFF -DQUILLMARK_BUILD_BENCH=OFF -DQUILLMARK_BUILD_X11=OFF \
    -DQUILLMARK_WERROR=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_library_json fuzz_library_csv fuzz_property_list \
    fuzz_required_update_envelope fuzz_appcast fuzz_macro_engine fuzz_sse_reader fuzz_sync_page

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen

fixtures="$root/tests/data/formats"
failed=()
run() {
    local target=$1; shift
    local corpus="$build/corpus/$target"
    local artifacts="$build/artifacts/$target"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$artifacts"
    local pattern
    for pattern in "$@"; do
        find "$fixtures" -maxdepth 1 -type f -name "$pattern" -exec cp {} "$corpus/" \;
    done
    echo "== $target: ${seconds}s from $(find "$corpus" -type f | wc -l) seeds"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
            -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" >"$build/$target.log" 2>&1; then
        tail -n 60 "$build/$target.log"
        echo "!! $target failed; the input is in $artifacts/"
        failed+=("$target")
    else
        grep -E "^(Done|stat::number_of_executed_units)" "$build/$target.log" || true
    fi
}

run fuzz_library_json '*.json'
run fuzz_library_csv '*.csv'
run fuzz_property_list '*.plist'
fixtures="$root/tests/data/services"
run fuzz_required_update_envelope '*.json'
run fuzz_appcast '*.xml'
fixtures="$root/tests/data/macros"
run fuzz_macro_engine '*.txt'
fixtures="$root/tests/data/account"
run fuzz_sse_reader '*.sse'
run fuzz_sync_page '*.json'

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing failed: ${failed[*]}"
    exit 1
fi
echo "Fuzzing found nothing."
