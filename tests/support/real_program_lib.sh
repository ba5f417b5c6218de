# Shared by the tests that start a real window program as a user would: a work folder cleaned up at the end, an X
# server of its own, morvane-recomd on a small corpus at the loopback address the program was built with, and the
# words that service gives. Sourced, not run; the test defines fail() first and may set extra_cleanup to a command.

# Reads the loopback host:port of SERVICE_BASE into hostport and port; a program built for another address has
# nothing to start here, and the test passes.
real_program_service_address() {
    local base=$1
    hostport=${base#http://}
    hostport=${hostport%%/*}
    case $hostport in
    127.0.0.1:*) ;;
    *) echo "the program is built for $base, not a loopback address: nothing to start here"; exit 0 ;;
    esac
    port=${hostport##*:}
}

work=$(mktemp -d)
pids=()
extra_cleanup=true
real_program_cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    $extra_cleanup
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap real_program_cleanup EXIT

# Waits up to $1 seconds for the command in the other arguments to succeed.
wait_for() {
    local seconds=$1 deadline
    shift
    deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Starts an X server on a free display (it writes the number to descriptor 3) and exports DISPLAY; its screen is
# 1024x768 unless $1 gives another size (WIDTHxHEIGHT).
real_program_start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")"
}

# For a Windows program under wine: a Chinese Windows' locale (code page 936 as the ANSI code page, the captions in
# a CJK font) with wine's diagnostics off, and the wine server of the prefix $MORVANE_WINE_PREFIX stopped at the end.
# With an argument, that folder, made if missing, is the prefix.
real_program_wine() {
    if [ $# -gt 0 ]; then
        mkdir -p "$1"
        MORVANE_WINE_PREFIX=$(readlink -f "$1")
        export MORVANE_WINE_PREFIX
    fi
    export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all
    extra_cleanup=real_program_stop_wine
}
real_program_stop_wine() { WINEPREFIX=${MORVANE_WINE_PREFIX:-} wineserver -k 2>/dev/null || true; }

# Starts morvane-recomd ($1) on hostport with a small corpus and waits until it answers; sets expected to the
# words it gives for 手机 and then 电脑, one per line, as the window's result list must hold them.
real_program_start_service() {
    local recomd=$1
    cat >"$work/corpus.txt" <<'WORDS'
手机 900
手机壳 500
手机套 400
苹果手机 300
二手手机 200
电脑 800
电脑桌 300
笔记本电脑 250
WORDS
    "$recomd" --listen "$hostport" --corpus "$work/corpus.txt" --quiet 2>"$work/recomd.log" &
    pids+=($!)
    answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
    wait_for 20 answers || fail "morvane-recomd does not answer on $hostport"
    expected="$(real_program_words_for 手机; real_program_words_for 电脑)"
    [ -n "$expected" ] || fail "the service gave no words"
}

# The words the service gives for seed $1, one per line.
real_program_words_for() {
    python3 - "$port" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
port, seed = sys.argv[1], sys.argv[2]
url = f"http://127.0.0.1:{port}/recomword/recomWordCache_findRecomWord.htm?area_id=0&word={urllib.parse.quote(seed)}&ie=utf-8"
for item in json.load(urllib.request.urlopen(url))["data"]["list"]:
    print(item["word"])
PY
}

# Puts text $1 on the clipboard, for the program to paste; reads it back without the CR of CR LF line ends.
put_on_clipboard() { printf '%s' "$1" | xclip -selection clipboard -i; }
clipboard() { xclip -selection clipboard -o 2>/dev/null | tr -d '\r' || true; }

# Clicks Copy results (client 426,371, through the test's click) for up to $1 seconds, until the clipboard holds
# the service's words.
copy_until_expected() {
    copied_all() {
        click 426 371 # 复制结果
        sleep 0.2
        [ "$(clipboard)" = "$expected" ]
    }
    wait_for "$1" copied_all || fail "the result list holds $(clipboard | wc -l) lines, not the service's words:
$(clipboard)"
}

# Waits up to $2 seconds for file $1 to hold as many lines as the service has words.
wait_for_file_words() {
    has_lines() { [ -s "$1" ] && [ "$(wc -l <"$1")" -ge "$(printf '%s\n' "$expected" | wc -l)" ]; }
    wait_for "$2" has_lines "$1" || fail "no words in $1"
}

# File $1, written by a job that was cut short: whole GBK lines ending in CR LF, each a word of the service.
expect_whole_word_lines() {
    local file=$1 word
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || fail "the file does not end with CR LF"
    [ "$(grep -c $'\r$' "$file")" -eq "$(wc -l <"$file")" ] || fail "a line of the file does not end with CR LF"
    iconv -f GBK -t UTF-8 "$file" | tr -d '\r' | while IFS= read -r word; do
        grep -qxF "$word" <<<"$expected" || fail "the file holds a line that is no word of the service: $word"
    done
}

# Waits for the program (pid $program) to end and checks that its exit status is $1.
ended_with() {
    local status=0
    wait_for 30 bash -c "! kill -0 $program 2>/dev/null" || fail "the program did not end"
    wait "$program" || status=$?
    [ "$status" -eq "$1" ] || fail "exit status $status, expected $1: $(cat "$work/morvane.log")"
}
