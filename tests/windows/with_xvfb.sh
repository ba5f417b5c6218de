#!/usr/bin/env bash
# Runs a command (a Windows test program under wine) with DISPLAY on an X server of its own, which it stops after,
# with the wine server of the command's prefix ($MORVANE_WINE_PREFIX).
# Usage: with_xvfb.sh COMMAND [ARGUMENTS...]
set -euo pipefail
fail() { echo "with_xvfb: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/real_program_lib.sh"
stop_wine() { WINEPREFIX=${MORVANE_WINE_PREFIX:-} wineserver -k 2>/dev/null || true; }
extra_cleanup=stop_wine
real_program_start_xvfb
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all
status=0
"$@" || status=$?
exit "$status"
