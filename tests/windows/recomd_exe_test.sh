#!/usr/bin/env bash
# morvane-recomd.exe under wine as the zip's start script runs it: on 127.0.0.1 at a port the system picks, with a
# corpus whose name is Chinese (read through the wide command line: the narrow one of the C locale's code page
# cannot spell it), it answers a recommendation request with that corpus's ranked words, then Ctrl+C (SIGINT, which
# wine hands to the console control handler) ends it with status 0 after it says so. Without --corpus it serves the
# compiled-in bundled corpus.
# Usage: recomd_exe_test.sh MORVANE_RECOMD_EXE WINE_RUN
set -euo pipefail
exe=$(readlink -f "$1")
wine_run=$(readlink -f "$2")

fail() { echo "morvane-recomd.exe (wine): $*" >&2; exit 1; }
source "$(dirname "$0")/../support/real_program_lib.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all

# Starts the service with the given arguments in $work, its standard error in $work/recomd.log, and waits until it
# says where it serves; sets recomd (its pid) and port.
start_recomd() {
    : >"$work/recomd.log"
    (cd "$work" && exec "$wine_run" "$exe" --listen 127.0.0.1:0 "$@") 2>"$work/recomd.log" &
    recomd=$!
    pids+=("$recomd")
    started() { grep -q ' on http://127.0.0.1:[0-9]' "$work/recomd.log" || ! kill -0 "$recomd" 2>/dev/null; }
    wait_for 60 started && grep -q ' on http://127.0.0.1:[0-9]' "$work/recomd.log" ||
        fail "no start: $(cat "$work/recomd.log")"
    port=$(sed -n 's/.* on http:\/\/127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/recomd.log" | head -n 1)
}

# Stops the service with Ctrl+C and checks that it ends with status 0 and says why.
stop_recomd() {
    local status=0
    kill -INT "$recomd"
    wait_for 30 bash -c "! kill -0 $recomd 2>/dev/null" || fail "Ctrl+C did not end it"
    wait "$recomd" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C: $(cat "$work/recomd.log")"
    grep -q '^morvane-recomd: stopping on Ctrl+C' "$work/recomd.log" || fail "no stop message: $(cat "$work/recomd.log")"
}

corpus=词库.txt
printf '手机壳 500\n手机 900\n电脑 800\n二手手机 950\n' >"$work/$corpus"
start_recomd --corpus "$corpus"
grep -q "^morvane-recomd: serving 4 words from $corpus on " "$work/recomd.log" ||
    fail "the start-up does not name the corpus: $(cat "$work/recomd.log")"
words=$(real_program_words_for 手机)
[ "$words" = $'手机壳\n二手手机' ] || fail "the words for 手机 are: $words"
grep -q '"GET /recomword/recomWordCache_findRecomWord.htm?area_id=0&word=%E6%89%8B%E6%9C%BA&ie=utf-8 HTTP/1.1" 200 ' \
    "$work/recomd.log" || fail "the request is not in the log: $(cat "$work/recomd.log")"
stop_recomd

start_recomd --quiet
grep -q '^morvane-recomd: serving [0-9]* words from the bundled corpus on ' "$work/recomd.log" ||
    fail "not the bundled corpus: $(cat "$work/recomd.log")"
[ "$(real_program_words_for 手机 | head -n 1)" = 手机壳 ] || fail "the bundled corpus gives: $(real_program_words_for 手机)"
stop_recomd
