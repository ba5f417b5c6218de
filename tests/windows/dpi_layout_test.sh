#!/usr/bin/env bash
# The real morvane.exe under wine at each display scaling, 96, 120, 144 and 192 DPI (the prefix's LogPixels): its
# manifest declares it DPI-aware, and window_probe.exe reads from outside that every control stands where the
# layout scaled to that DPI puts it, the status bar below them all. With MORVANE_DPI_SCREENSHOT=FILE it also saves
# the window at 144 DPI (or at MORVANE_DPI_SCREENSHOT_AT), after mining two seeds, to FILE.
# Usage: dpi_layout_test.sh MORVANE_EXE WINDOW_PROBE_EXE WINE_RUN PREFIX [MORVANE_RECOMD SERVICE_BASE]
set -euo pipefail
morvane=$(readlink -f "$1")
probe=$(readlink -f "$2")
wine_run=$(readlink -f "$3")
fail() { echo "dpi layout (wine): $*" >&2; exit 1; }
source "$(dirname "$0")/../support/real_program_lib.sh"
# A screen that holds the window at 192 DPI (968 x 1000 or so), as a 4K laptop screen at 200 % would.
real_program_start_xvfb 1920x1200
real_program_wine "$4"
shot=${MORVANE_DPI_SCREENSHOT:-}
shot_dpi=${MORVANE_DPI_SCREENSHOT_AT:-144}
if [ -n "$shot" ]; then
    real_program_service_address "$6"
    real_program_start_service "$(readlink -f "$5")"
fi

# wine takes the scaling from the user's LogPixels, read when its server starts.
set_dpi() {
    "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    "$wine_run" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    WINEPREFIX=$MORVANE_WINE_PREFIX wineserver -w
}

for dpi in 96 120 144 192; do
    set_dpi "$dpi"
    (cd "$work" && exec "$wine_run" "$morvane") >"$work/morvane.log" 2>&1 &
    program=$!
    pids+=("$program")
    window=$(timeout 90 xdotool search --sync --onlyvisible --name 'Morvane' | head -n 1 || true)
    [ -n "$window" ] || fail "no window at $dpi DPI: $(cat "$work/morvane.log")"
    "$wine_run" "$probe" layout "$dpi" | tr -d '\r' || fail "the layout at $dpi DPI is not the one at 96 DPI scaled"
    if [ -n "$shot" ] && [ "$dpi" -eq "$shot_dpi" ]; then
        read -r origin_x origin_y < <("$wine_run" "$probe" origin | tr -d '\r')
        timeout 20 xdotool windowfocus --sync "$window" || true
        # The seed list, then Start, at their places scaled.
        xdotool mousemove $((origin_x + 116 * dpi / 96)) $((origin_y + 200 * dpi / 96)) click 1
        put_on_clipboard $'手机\n电脑'
        xdotool key --clearmodifiers ctrl+v
        xdotool mousemove $((origin_x + 56 * dpi / 96)) $((origin_y + 419 * dpi / 96)) click 1
        has_words() { [ "$("$wine_run" "$probe" words | tr -d '\r')" -gt 5 ]; }
        wait_for 30 has_words || fail "no words in the result list at $dpi DPI"
        "$wine_run" "$probe" shot "Z:${work//\//\\}\\shot.bmp" || fail "no screenshot"
        python3 "$(dirname "$0")/bmp_to_png.py" "$work/shot.bmp" "$shot"
    fi
    timeout 20 xdotool windowfocus --sync "$window" || true
    xdotool key Escape
    ended_with 0
done
echo "dpi layout (wine): every control where the layout scaled to 96, 120, 144 and 192 DPI puts it"
