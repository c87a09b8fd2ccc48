#!/usr/bin/env bash
# Figures of the running program on a private desktop (Xvfb, a session bus, its own XDG folders):
#   - launch to readiness "ready" with a library of 10,000 snippets (and how long the backup copy takes);
#   - CPU used while idle for 60 s;
#   - resident memory after launch with 28,000 snippets (and with 10,000).
# The added snippets get random ids, as real ones are. Each library is launched twice after the onboarding: at
# login (the autostart entry, "--login": the program stays in the tray) and by the user (the library window
# opens 0.3 s after the launch and lists the library). The onboarding's demo animates while it is shown.
# Each library gets one session bus, started before its first launch and kept for all of them, as a desktop's bus
# is already running when the program starts at login; a launch is timed from just before the program is executed.
# Usage: bench/app_figures.sh [path/to/quillmark]   (default: build/rel/src/app/quillmark, a Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="${1:-$root/build/rel/src/app/quillmark}"
idle_seconds="${IDLE_SECONDS:-60}"
[ -x "$program" ] || { echo "No program at $program (build it: cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
bus_pid=""
cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
export QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="app.quillmark.*.info=true"
export QT_MESSAGE_PATTERN="%{time HH:mm:ss.zzz} %{category}: %{message}"

# One desktop session (its own bus and folders) per library size.
run_with_library() {
    local count=$1 home="$work/home-$1"
    mkdir -p "$home"/{config,data,cache,runtime}
    chmod 700 "$home/runtime"
    export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime"
    # The session's bus, started after the folders are set: the services it starts on demand (the accessibility
    # bus) inherit them.
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS="${bus%%$'\n'*}"
    bus_pid="${bus##*$'\n'}"
    local db="$home/data/quillmark/quillmark.sqlite"
    # A first start creates and seeds the library; then it is filled up to `count` live snippets.
    "$program" >"$home/first.log" 2>&1 &
    local first=$!
    for _ in $(seq 300); do grep -q 'Expansion readiness' "$home/first.log" && break; sleep 0.1; done
    kill -TERM "$first"
    wait "$first" || true
    python3 - "$home/config/quillmark/defaults.json" <<'PY'
import json, sys
path = sys.argv[1]
with open(path) as f:
    defaults = json.load(f)
defaults.setdefault("values", {})["hasCompletedOnboarding"] = {"type": "boolean", "value": True}
with open(path, "w") as f:
    json.dump(defaults, f)
PY
    local columns select
    columns=$(sqlite3 "$db" "SELECT group_concat(name, ',') FROM pragma_table_info('snippets')")
    select=$(echo "$columns" | tr ',' '\n' | sed \
        -e "s/^id$/printf('%s-%s-4%s-%s%s-%s', hex(randomblob(4)), hex(randomblob(2)), substr(hex(randomblob(2)), 2), substr('89AB', 1 + abs(random()) % 4, 1), substr(hex(randomblob(2)), 2), hex(randomblob(6)))/" \
        -e "s/^title$/'Snippet ' || i/" \
        -e "s/^abbreviation$/';s' || i/" \
        -e "s/^content$/'The text of snippet number ' || i || ', long enough to look like a real reply.'/" | paste -sd, -)
    sqlite3 "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $((count - 3)))
        INSERT INTO snippets ($columns) SELECT $select FROM n, (SELECT * FROM snippets WHERE abbreviation = ';hello') t;"
    echo "library: $(sqlite3 "$db" 'SELECT count(*) FROM snippets WHERE isDeleted = 0') live snippets," \
         "$(du -k "$db" | cut -f1) KiB"
    local start=$(date +%s.%N)
    cp "$db" "$work/backup-copy.sqlite"
    echo "backup copy of the database file: $(echo "($(date +%s.%N) - $start) * 1000" | bc | cut -d. -f1) ms"

    mkdir -p "$home/config/autostart"
    printf '[Desktop Entry]\nType=Application\nName=Quillmark\nExec=%s --login\n' "$program" \
        >"$home/config/autostart/quillmark.desktop"
    launch_and_measure "$home" --login "${2:-}"
    echo "-- started by the user (library window)"
    launch_and_measure "$home" ""
    kill "$bus_pid"
    bus_pid=""
}

# One launch of the program on the prepared library: readiness, memory, and idle CPU when asked.
launch_and_measure() {
    local home=$1 argument=$2 launched
    rm -f "$home/run.log" "$home/launched"
    # The clock starts in the child that becomes the program, right before it is executed.
    (
        printf '%s' "$EPOCHREALTIME" >"$home/launched"
        exec "$program" $argument
    ) >"$home/run.log" 2>&1 &
    app_pid=$!
    for _ in $(seq 600); do grep -q 'Expansion readiness: ready' "$home/run.log" 2>/dev/null && break; sleep 0.1; done
    launched=$(tr , . <"$home/launched")
    local opened ready
    opened=$(grep 'Library opened' "$home/run.log" | head -n1 | awk '{print $1}' || true)
    ready=$(grep 'Expansion readiness: ready' "$home/run.log" | head -n1 | awk '{print $1}' || true)
    since_launch() { echo "($(date -d "today $1" +%s.%N) - $launched) * 1000" | bc | cut -d. -f1; }
    [ -n "$opened" ] && echo "launch to library opened (backup and migration included): $(since_launch "$opened") ms"
    if [ -n "$ready" ]; then
        echo "launch to readiness ready: $(since_launch "$ready") ms"
    else
        echo "readiness never became ready:"; grep -i readiness "$home/run.log" || true
    fi
    sleep 5
    echo "resident memory after launch: $(awk '/VmRSS/ {print $2}' "/proc/$app_pid/status") KiB" \
         "(heap $(awk '/RssAnon/ {print $2}' "/proc/$app_pid/status"), files $(awk '/RssFile/ {print $2}' \
         "/proc/$app_pid/status")), proportional $(awk '/^Pss:/ {print $2}' "/proc/$app_pid/smaps_rollup") KiB" \
         "(heap $(awk '/^Pss_Anon:/ {print $2}' "/proc/$app_pid/smaps_rollup"), files $(awk '/^Pss_File:/ {print $2}' \
         "/proc/$app_pid/smaps_rollup"))"
    # Where it is: the largest mappings by resident size (anonymous ones are the heap's arenas and stacks).
    echo "largest mappings (resident KiB):" $(awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anonymous]")}
        /^Rss:/ {rss[name] += $2} END {for (n in rss) print rss[n], n}' "/proc/$app_pid/smaps" | sort -rn | head -n 8 |
        awk '{sub(".*/", "", $2); printf "%s %s; ", $2, $1}')
    if [ "${3:-}" = idle ]; then
        local hz before after
        hz=$(getconf CLK_TCK)
        before=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
        sleep "$idle_seconds"
        after=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
        echo "idle CPU over ${idle_seconds} s: $(echo "scale=3; ($after - $before) * 100 / $hz / $idle_seconds" | bc) % of one core"
    fi
    kill -TERM "$app_pid"
    wait "$app_pid" || true
    app_pid=""
}

echo "== 10,000 snippets, started at login (tray)"
run_with_library 10000 idle
echo "== 28,000 snippets, started at login (tray)"
run_with_library 28000
