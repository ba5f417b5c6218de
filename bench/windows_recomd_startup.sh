#!/usr/bin/env bash
# Start-up of morvane-recomd.exe under wine, from the unpacked zip: from starting it with the zip's word list to its
# first answer to a recommendation request, over RUNS starts, each ended with Ctrl+C (SIGINT under wine). The first
# start also starts the wine server; the later ones find it running, as on a desktop session.
# Usage: bench/windows_recomd_startup.sh [RUNS]   (after scripts/windows)
set -euo pipefail
BENCH_NAME=windows_recomd_startup
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
runs=${1:-5}
zip=$(ls "$root"/dist/morvane-*-windows-x64.zip 2>/dev/null | head -n 1)
[ -n "$zip" ] || die "no zip in dist/: run scripts/windows"
export MORVANE_WINE_PREFIX=$root/build/windows-wine WINEDEBUG=-all

work=$(mktemp -d)
pids=()
trap 'WINEPREFIX=$MORVANE_WINE_PREFIX wineserver -k 2>/dev/null || true; cleanup' EXIT
(cd "$work" && unzip -q "$zip")
cd "$work"/morvane-*-windows-x64
port=$(free_port)
url="http://127.0.0.1:$port/recomword/recomWordCache_findRecomWord.htm?area_id=0&word=%E6%89%8B%E6%9C%BA&ie=utf-8"
for run in $(seq 1 "$runs"); do
    start=$(now_ns)
    "$root/scripts/wine-run" ./morvane-recomd.exe --listen "127.0.0.1:$port" --corpus corpus.txt --quiet 2>/dev/null &
    service=$!
    for _ in $(seq 3000); do
        curl -sf --max-time 1 -o /dev/null "$url" && break
        kill -0 "$service" 2>/dev/null || die "morvane-recomd.exe exited before answering"
        sleep 0.01
    done
    echo "run $run: first answer after $((($(now_ns) - start) / 1000000)) ms"
    kill -INT "$service"
    status=0
    wait "$service" || status=$?
    [ "$status" -eq 0 ] || die "morvane-recomd.exe ended with status $status on Ctrl+C"
done
