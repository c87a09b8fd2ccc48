#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test
# (logic tests, desktop tests under their own Xvfb, and the short fuzzing runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="${QUILLMARK_TEST_BUILD_DIR:-$root/build/test}"
jobs=$(nproc)
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_SANITIZE=ON \
      -DQUILLMARK_BUILD_TESTS=ON -DQUILLMARK_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The libraries must also build inside another project that adds this repository with add_subdirectory.
cmake -S "$root/tests/consumer" -B "$build-consumer" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_BUILD_X11=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$build-consumer" -j "$jobs"
"$build-consumer/consumer"

if [ -x "$root/scripts/fuzz.sh" ]; then
    "$root/scripts/fuzz.sh"
fi
echo "All tests passed."
