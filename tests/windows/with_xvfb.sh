#!/usr/bin/env bash
# Runs a command (a Windows test program under wine) with DISPLAY on an X server of its own, which it stops after,
# with the wine server of the command's prefix ($MORVANE_WINE_PREFIX).
# Usage: with_xvfb.sh COMMAND [ARGUMENTS...]
set -euo pipefail
fail() { echo "with_xvfb: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/real_program_lib.sh"
real_program_start_xvfb
real_program_wine
status=0
"$@" || status=$?
exit "$status"
