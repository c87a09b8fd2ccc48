#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not installed yet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

wanted=()
# Comments and blanks dropped in the shell itself: a helper process per line costs seconds on a busy machine.
while read -r pkg _; do
    pkg=${pkg%%#*}
    [ -z "$pkg" ] && continue
    wanted+=("$pkg")
done < "$here/packages.txt"

# One query for all of them: packages dpkg has never heard of are not listed at all, so they count as missing.
declare -A installed=()
while read -r pkg status; do
    [ "$status" = "ii" ] && installed[${pkg%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "All system packages are installed."
fi
