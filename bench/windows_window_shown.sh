#!/usr/bin/env bash
# Whole-process figure of the Windows program under wine: from starting morvane.exe to its window being shown,
# on an X server of its own, in the wine prefix the windows preset's test made (warm: the prefix exists). With
# --screenshot FILE it also mines two seeds against morvane-recomd (bundled corpus) and saves the window to FILE.
# Usage: bench/windows_window_shown.sh [--screenshot FILE] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shot=""
if [ "${1:-}" = --screenshot ]; then
    shot=$(readlink -f "$2")
    shift 2
fi
runs=${1:-5}
exe=$root/build/windows/ui/win32/morvane.exe
probe=$root/build/windows/tests/windows/window_probe.exe
export MORVANE_WINE_PREFIX=$root/build/windows/wine-gui WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX=$MORVANE_WINE_PREFIX wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
# The wine server stays up between runs, as it does on a desktop.
WINEPREFIX=$MORVANE_WINE_PREFIX wineserver -p 60
for run in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    (cd "$work" && exec "$root/scripts/wine-run" "$exe") &
    program=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name 'Morvane' | head -n 1)
    end=$(date +%s%N)
    echo "run $run: window shown after $(((end - start) / 1000000)) ms"
    if [ -n "$shot" ] && [ "$run" -eq "$runs" ]; then
        "$root/build/default/service/morvane-recomd" --listen 127.0.0.1:8765 --quiet 2>/dev/null &
        pids+=($!)
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool windowfocus --sync "$window" || true
        xdotool key --delay 100 Tab Tab
        printf '手机\r\n电脑' | xclip -selection clipboard -i
        xdotool key --clearmodifiers ctrl+v
        # Start, at its place from where the client area starts on the screen, as the window itself has it.
        read -r origin_x origin_y < <("$root/scripts/wine-run" "$probe" origin | tr -d '\r')
        xdotool mousemove $((origin_x + 56)) $((origin_y + 419)) click 1
        sleep 4
        import -window root "$work/screen.png"
        convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
    fi
    xdotool key --window "$window" Escape 2>/dev/null || true
    xdotool windowfocus "$window" key Escape 2>/dev/null || true
    wait "$program" || true
done
