#!/usr/bin/env bash
# Starts the real morvane.exe as a user would, under wine on an X server of its own (Xvfb) with a wine prefix of
# its own, against the Linux-built morvane-recomd at the address the program was built with, and drives it with
# xdotool: paste seeds, press Start and copy the results, read them from the clipboard, once with the mouse and
# once along the focus order with Tab, Shift+Tab and Space; then a file-output job through the save-file dialog, closed with Esc while it runs. The program must
# mine the same words the service gives, keep whole GBK lines ending in CR LF in the file, and end with 0.
# Then a 5 MiB line without a space goes through the clipboard into the seed list and back out of it whole. Before
# all that, window_probe.exe reads the window's controls from outside: each where the layout puts it, none
# under the status bar, whatever height the platform gives it.
# Usage: real_program_test.sh MORVANE_EXE MORVANE_RECOMD SERVICE_BASE WINE_RUN PREFIX WINDOW_PROBE_EXE
set -euo pipefail
morvane=$(readlink -f "$1")
recomd=$(readlink -f "$2")
base=$3
wine_run=$(readlink -f "$4")
probe=$(readlink -f "$6")

fail() { echo "real program (wine): $*" >&2; exit 1; }
[ -x "$recomd" ] || fail "no Linux morvane-recomd at $recomd: build the default preset first"
source "$(dirname "$0")/../support/real_program_lib.sh"
real_program_service_address "$base"
real_program_start_xvfb
real_program_wine "$5"
real_program_start_service "$recomd"

start_program() {
    (cd "$work" && exec "$wine_run" "$morvane") >"$work/morvane.log" 2>&1 &
    program=$!
    pids+=("$program")
    window=$(timeout 90 xdotool search --sync --onlyvisible --name 'Morvane' | head -n 1 || true)
    [ -n "$window" ] || fail "no window: $(cat "$work/morvane.log")"
    timeout 20 xdotool windowfocus --sync "$window" || true
    # Where the client area starts on the screen, as the window itself has it.
    read -r origin_x origin_y < <("$wine_run" "$probe" origin | tr -d "\r") || fail "window_probe found no window"
    # Keys typed before the window is the active one go nowhere: wait until it has the keyboard, on the region list.
    expect_focus region "the window did not take the keyboard"
}
# The control that has the keyboard, as the window itself has it: region, seeds, start, stop, copy, ...,
# dialog-edit in the save-file dialog's name, or none.
focus() { "$wine_run" "$probe" focus | tr -d '\r'; }
focus_is() { [ "$(focus)" = "$1" ]; }
# Waits until the control named $1 has the keyboard, or fails with $2.
expect_focus() { wait_for 30 focus_is "$1" || fail "$2: the keyboard is on $(focus), not $1"; }
# Clicks at client coordinates.
click() { xdotool mousemove $(($1 + origin_x)) $(($2 + origin_y)) click 1; }

# Result-list output. The focus starts on the region list; Tab, Tab follows the focus order over the check box to
# the seed list, which takes the pasted seeds. Start and Copy results are clicked, Copy until the words are there.
start_program
"$wine_run" "$probe" layout 96 || fail "the controls are not where the layout puts them, or the status bar covers one"
xdotool key --delay 100 Tab Tab
expect_focus seeds "Tab, Tab did not go over the check box to the seed list"
put_on_clipboard $'手机\n电脑'
xdotool key --clearmodifiers ctrl+v
click 56 419 # 开始获取
copy_until_expected 40
xdotool key Escape
ended_with 0

# The same by keyboard alone, along the focus order: Tab, Tab to the seed list; Tab, Tab to Start, whose Space
# starts the job and hands the focus on to Stop as Start goes disabled; Tab, Tab to Copy results, Space until the
# words are there. Then Tab to Import results and Shift+Tab back: Space copies again (Import would not).
start_program
xdotool key --delay 100 Tab Tab
expect_focus seeds "Tab, Tab did not go over the check box to the seed list"
put_on_clipboard $'手机\n电脑'
xdotool key --clearmodifiers ctrl+v
xdotool key --delay 100 Tab Tab
expect_focus start "Tab, Tab did not go from the seed list to Start"
xdotool key space
expect_focus stop "Start, going disabled, did not hand the keyboard on to Stop"
xdotool key --delay 100 Tab Tab
expect_focus copy "Tab, Tab did not go from Stop to Copy results"
# The result list's line count once Start is enabled again, -1 while the job runs.
job_ended() { [ "$("$wine_run" "$probe" words | tr -d '\r')" != -1 ]; }
wait_for 60 job_ended || fail "the job started by Space on Start did not end"
copied() { [ "$(clipboard)" = "$expected" ]; }
xdotool key space
wait_for 20 copied || fail "Tab did not follow the focus order: the clipboard holds $(clipboard)"
xdotool key --delay 100 Tab shift+Tab
expect_focus copy "Shift+Tab did not go back to Copy results"
put_on_clipboard "marker"
xdotool key space
wait_for 20 copied || fail "Shift+Tab did not go back to Copy results: the clipboard holds $(clipboard)"
xdotool key Escape
ended_with 0

# File output: tick the check box, Start, answer the save-file dialog; then Esc while the job still runs.
start_program
click 116 200
seeds=$(for _ in $(seq 1 40); do printf '手机\n电脑\n'; done)
put_on_clipboard "$seeds"
xdotool key --clearmodifiers ctrl+v
click 275 22 # 选择框1
click 56 419 # 开始获取
dialog=""
find_dialog() {
    dialog=$(xdotool search --onlyvisible --name '另存为|Save' 2>/dev/null | head -n 1 || true)
    [ -n "$dialog" ]
}
wait_for 60 find_dialog || fail "no save-file dialog: $(cat "$work/morvane.log")"
timeout 20 xdotool windowfocus --sync "$dialog" || true
expect_focus dialog-edit "the save-file dialog did not take the keyboard for the file name"
# The path without its extension: the dialog's default extension makes it words.txt.
xdotool type --delay 30 "Z:${work//\//\\}\\words"
xdotool key Return
file="$work/words.txt"
wait_for_file_words "$file" 40
timeout 20 xdotool windowfocus --sync "$window" || true
xdotool key Escape
ended_with 0

# A 5 MiB line without a space (in UTF-16, 2,621,440 characters) pasted through the X clipboard into the seed list:
# the window takes it whole, and the keyboard's Copy (Ctrl+Home, Ctrl+Shift+End, Ctrl+C) gives it back byte for byte.
start_program
xdotool key --delay 100 Tab Tab
expect_focus seeds "Tab, Tab did not go over the check box to the seed list"
python3 -c 'import sys; sys.stdout.write("手机abc电脑xyz" * 262144)' >"$work/long.txt"
xclip -selection clipboard -i <"$work/long.txt"
xdotool key --clearmodifiers ctrl+v
pasted() { [ "$("$wine_run" "$probe" seeds | tr -d '\r')" = 2621440 ]; }
wait_for 60 pasted || fail "the seed list holds $("$wine_run" "$probe" seeds) characters after the paste, not 2621440"
put_on_clipboard "marker"
xdotool key --clearmodifiers ctrl+Home ctrl+shift+End ctrl+c
copied_whole() { xclip -selection clipboard -o 2>/dev/null | cmp -s - "$work/long.txt"; }
wait_for 60 copied_whole || fail "the pasted line did not come back whole: $(xclip -selection clipboard -o | wc -c) bytes"
xdotool key Escape
ended_with 0

expect_whole_word_lines "$file"
echo "real program (wine): mined $(printf '%s\n' "$expected" | wc -l) words into the list and $(wc -l <"$file") lines into the file"
