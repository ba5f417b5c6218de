#!/usr/bin/env bash
# The Win32 window's GUI thread during a result-list job of 100,000 words under wine: 1,000 seeds, to each of which
# the Linux morvane-recomd answers 100 words, with no pause between seeds, in the window of window_stall_bench.exe
# (the windows preset's build) on an X server of its own. Prints, per run, the job's time and the longest time the
# GUI thread spent on one message.
# Usage: bench/windows_window_stall.sh [RUNS [SEEDS [WORDS [PAUSE_MS]]]]   (after scripts/windows --build-only and a
# default build; SEEDS, 1,000 by default, times WORDS, 100 by default, with PAUSE_MS, 0 by default, after every seed
# line: `3 10 10000 300` is 100,000 words from 10 seeds at the window's own pace, against a floor of 3 s of pauses)
set -euo pipefail
BENCH_NAME=windows_window_stall
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
runs=${1:-3}
seeds=${2:-1000}
words=${3:-100}
pause=${4:-0}
exe=$root/build/windows/bench/window_stall_bench.exe
recomd=$root/build/default/service/morvane-recomd
[ -x "$exe" ] || die "no $exe: run scripts/windows --build-only"
[ -x "$recomd" ] || die "no $recomd: build the default preset"
export MORVANE_WINE_PREFIX=$root/build/windows/wine-gui WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

work=$(mktemp -d)
pids=()
trap 'WINEPREFIX=$MORVANE_WINE_PREFIX wineserver -k 2>/dev/null || true; cleanup' EXIT
# Seeds s0x, s1x and so on; each is in exactly WORDS corpus words, and no seed is in another's words.
awk -v seeds="$seeds" 'BEGIN { for (i = 0; i < seeds; i++) printf "s%dx\r\n", i }' >"$work/seeds.txt"
awk -v seeds="$seeds" -v words="$words" \
    'BEGIN { for (i = 0; i < seeds; i++) for (j = 0; j < words; j++) printf "s%dxw%d 1\n", i, j }' >"$work/corpus.txt"

port=$(free_port)
"$recomd" --corpus "$work/corpus.txt" --listen "127.0.0.1:$port" --limit "$words" --quiet 2>"$work/recomd.log" &
pids+=($!)
wait_for "http://127.0.0.1:$port/" "$(now_ns)" "${pids[-1]}" >/dev/null

cp "$exe" "$work/"
cd "$work"
bash "$root/tests/windows/with_xvfb.sh" "$root/scripts/wine-run" "$work/window_stall_bench.exe" \
    "http://127.0.0.1:$port" seeds.txt "$runs" "$pause"
