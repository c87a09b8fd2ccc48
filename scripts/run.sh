#!/usr/bin/env bash
# Installs what is missing, builds a release build of Quillmark, installs its desktop entry for the current
# user (so quillmark:// links reach it) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${QUILLMARK_BUILD_DIR:-$root/build/release}"
export CCACHE_BASEDIR="$root"
# Configured once; afterwards the build itself notices a changed CMakeLists and configures again, so an
# unchanged tree builds nothing and relinks nothing.
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BUILD_TESTS=OFF \
          -DQUILLMARK_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target quillmark
binary="$build/src/app/quillmark"

# The desktop entry and icon, for this user only.
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
escaped=$(printf '%s' "$binary" | sed 's/[\\"`$]/\\&/g')
sed "s|^Exec=quillmark|Exec=\"$escaped\"|" "$root/packaging/quillmark.desktop" > "$data/applications/quillmark.desktop"
cp "$root/packaging/quillmark.svg" "$data/icons/hicolor/scalable/apps/quillmark.svg"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$data/applications" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default quillmark.desktop x-scheme-handler/quillmark >/dev/null 2>&1 || true
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "Quillmark needs an X11 session (DISPLAY is not set)." >&2
    exit 1
fi
exec "$binary" "$@"
