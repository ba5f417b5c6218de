#!/usr/bin/env bash
# The Win32 window's GUI thread under wine with a 5 MiB pasted line and a 1,000,000-character reply word: the
# longest time it spent on one message in each step (window_long_lines_bench.exe of the windows preset's build), on
# an X server of its own.
# Usage: bench/windows_long_lines.sh   (after scripts/windows --build-only)
set -euo pipefail
BENCH_NAME=windows_long_lines
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_lib.sh"
exe=$root/build/windows/bench/window_long_lines_bench.exe
[ -x "$exe" ] || die "no $exe: run scripts/windows --build-only"
export MORVANE_WINE_PREFIX=$root/build/windows/wine-gui
exec bash "$root/tests/windows/with_xvfb.sh" "$root/scripts/wine-run" "$exe"
