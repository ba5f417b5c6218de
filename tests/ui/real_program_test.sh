#!/usr/bin/env bash
# Starts the real window program as a user would, on an X server of its own (Xvfb), against morvane-recomd at the
# address the program was built with, and drives it with xdotool: paste seeds, press Start, copy the results and
# read them from the clipboard; then a file-output job through the save-file dialog, closed with Esc while it
# runs. The program must mine the same words the service gives, keep whole lines in the file, ignore SIGXFSZ (so
# that a file-size limit fails a write instead of ending it) and end with 0.
# Usage: real_program_test.sh MORVANE MORVANE_RECOMD SERVICE_BASE
set -euo pipefail

# A desktop session has a D-Bus session bus, and Qt talks to it (accessibility, the platform theme). Without one,
# libdbus keeps the memory of the failed connection to the end of the process, which LeakSanitizer reports as a
# leak. So the program runs as on a desktop, on a session bus of its own for this test: whatever bus the user
# running the tests has, or none, does not change the result.
if [ -z "${MORVANE_TEST_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || {
        echo "real program: dbus-run-session is missing (Debian package dbus-daemon)" >&2
        exit 1
    }
    MORVANE_TEST_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

morvane=$1
recomd=$2
base=$3

fail() { echo "real program: $*" >&2; exit 1; }
source "$(dirname "$0")/../support/real_program_lib.sh"
real_program_service_address "$base"
real_program_start_xvfb
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# Qt's own texts in English, so that the save-file dialog is found by its title "Save As".
export LC_ALL=C.UTF-8

real_program_start_service "$recomd"

start_program() {
    (cd "$work" && exec "$morvane") >"$work/morvane.log" 2>&1 &
    program=$!
    pids+=("$program")
    window=$(timeout 60 xdotool search --sync --onlyvisible --name 'Morvane' | head -n 1 || true)
    [ -n "$window" ] || fail "no window: $(cat "$work/morvane.log")"
    timeout 20 xdotool windowfocus --sync "$window" || true
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# Result-list output: seeds pasted into the seed list, Start, then Copy results until the job's words are there.
start_program
# Started from another folder, the program works in its own.
[ "$(readlink "/proc/$program/cwd")" = "$(dirname "$(readlink -f "$morvane")")" ] ||
    fail "the current folder is $(readlink "/proc/$program/cwd"), not the program's"
# The window shows only after the program set up its signals: SIGXFSZ (25) must be ignored by now.
ignored=$(awk '/^SigIgn:/ { print $2 }' "/proc/$program/status")
(((16#$ignored >> 24) & 1)) || fail "the program does not ignore SIGXFSZ (ignored signals: $ignored)"
click 116 200 # the seed list
put_on_clipboard $'手机\n电脑'
xdotool key --clearmodifiers ctrl+v
click 56 419 # 开始获取
copy_until_expected 30
xdotool key Escape
ended_with 0

# File output: tick the check box, Start, answer the save-file dialog; then Esc while the job still runs.
start_program
click 116 200
seeds=$(for _ in $(seq 1 40); do printf '手机\n电脑\n'; done)
put_on_clipboard "$seeds"
xdotool key --clearmodifiers ctrl+v
click 275 22 # 选择框1
click 56 419
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name 'Save' | head -n 1 || true)
[ -n "$dialog" ] || fail "no save-file dialog: $(cat "$work/morvane.log")"
timeout 20 xdotool windowfocus --sync "$dialog" || true
xdotool type --delay 20 "$work/words"
xdotool key Return
file="$work/words.txt"
wait_for_file_words "$file" 30
timeout 20 xdotool windowfocus --sync "$window" || true
xdotool key Escape
ended_with 0

# Whole lines only, each a word of the service, GBK with CR LF.
expect_whole_word_lines "$file"
echo "real program: mined $(printf '%s\n' "$expected" | wc -l) words into the list and $(wc -l <"$file") lines into the file"
