#!/usr/bin/env bash
# Installs what is missing, builds Quillmark and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${QUILLMARK_BUILD_DIR:-$root/build/release}"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_BUILD_TESTS=OFF \
      -DQUILLMARK_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/src/app/quillmark" ]; then
    echo "The application entry does not exist yet: the libraries were built, there is nothing to start." >&2
    exit 1
fi
exec "$build/src/app/quillmark" "$@"
