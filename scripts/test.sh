#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test
# (logic tests, desktop tests under their own Xvfb, and the short fuzzing runs); then runs the tests of
# threaded code again under ThreadSanitizer, and builds the Release configuration (benchmarks built, not run).
# Each configuration has its own build folder beside the first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="${QUILLMARK_TEST_BUILD_DIR:-$root/build/test}"
jobs=$(nproc)
export CCACHE_BASEDIR="$root"
# Cache hits across clones in other folders (the debug info then names the folder that filled the cache).
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_SANITIZE=ON \
      -DQUILLMARK_BUILD_TESTS=ON -DQUILLMARK_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
whole_program='^(ApplicationDesktopTest|ExpansionRoadDesktopTest|SettingsDesktopTest|AccountDesktopTest|OnboardingDesktopTest|LibraryWindowDesktopTest|TypingThroughDesktopTest)\.'
# The sign-in test measures how long the main thread stalls; it runs alone, after the rest, so that the other
# sanitized suites running beside it do not stretch what it measures.
measured='^SignInKeychain\.'
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -LE desktop -E "$measured"
ctest --test-dir "$build" --output-on-failure -j 1 --timeout 300 -R "$measured"
# Tests on a real X server with real applications wait on other processes (window managers, toolkits, the
# accessibility bus) whose timing a busy machine stretches; one that fails is run once more, and the output of
# the failed attempt stays in the log.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -L desktop -E "$whole_program" \
      --repeat until-pass:2
# Each of these starts the whole program with its own desktop, accessibility stack and target window; run
# alone, so that the accessibility answers they wait for are not starved by the rest of the suite.
ctest --test-dir "$build" --output-on-failure -j 1 --timeout 300 -R "$whole_program" --repeat until-pass:2

# The libraries must also build inside another project that adds this repository with add_subdirectory.
cmake -S "$root/tests/consumer" -B "$build-consumer" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_BUILD_X11=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$build-consumer" -j "$jobs"
"$build-consumer/consumer"

# The suites that run real threads (QUILLMARK_TSAN_TESTS in tests/CMakeLists.txt), under ThreadSanitizer.
cmake -S "$root" -B "$build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_TSAN=ON \
      -DQUILLMARK_BUILD_TESTS=ON -DQUILLMARK_BUILD_BENCH=OFF -DQUILLMARK_BUILD_X11=OFF > /dev/null
cmake --build "$build-tsan" -j "$jobs" --target tsan_tests
ctest --test-dir "$build-tsan" -L tsan --output-on-failure -j "$jobs" --timeout 300

# The optimised program and benchmarks must keep compiling (GCC warns differently at -O3); benchmarks are
# built, not run. The test programs are left out: they ran above, and compiling them again at -O3 costs the
# most time of this step on a small machine.
cmake -S "$root" -B "$build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BUILD_TESTS=ON \
      -DQUILLMARK_BUILD_BENCH=ON > /dev/null
cmake --build "$build-release" -j "$jobs" --target quillmark benchmarks

if [ -x "$root/scripts/fuzz.sh" ]; then
    "$root/scripts/fuzz.sh"
fi
echo "All tests passed."
