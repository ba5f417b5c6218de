#!/usr/bin/env bash
# The zip's start script as a user runs it: typed by name in a console, in a folder whose name holds a space and
# Chinese, beside the two programs and the word list. Under wine on an X server of its own, it must start
# morvane-recomd.exe on 127.0.0.1:8765, answering from the word list, and then show the window. Run alone, as
# Explorer runs it from inside the zip, it must say in a Chinese console (code page 936), in Chinese and in
# English, that the zip is to be unpacked first. Then, with an upstream's address on its marked line, it must start
# the service there as a gateway to that upstream (another morvane-recomd.exe, on the word list, on another port).
# The script is the zip's copy (GBK, CR LF).
# Usage: start_script_test.sh MORVANE_EXE MORVANE_RECOMD_EXE PACKAGING_DIR CORPUS WINE_RUN PREFIX
set -euo pipefail
morvane=$(readlink -f "$1")
recomd=$(readlink -f "$2")
packaging=$(readlink -f "$3")
corpus=$(readlink -f "$4")
wine_run=$(readlink -f "$5")

fail() { echo "start script (wine): $*" >&2; exit 1; }
source "$(dirname "$0")/../support/real_program_lib.sh"
source "$(dirname "$0")/../../scripts/lib.sh"
real_program_service_address http://127.0.0.1:8765
real_program_start_xvfb
real_program_wine "$6"

alone="$work/只有脚本"
mkdir -p "$alone"
morvane_windows_start_script "$packaging/morvane-start.cmd" "$alone/morvane-start.cmd"
status=0
(cd "$alone" && exec timeout 120 "$wine_run" cmd /c morvane-start.cmd) </dev/null >"$work/alone.log" 2>&1 || status=$?
said=$(iconv -f GBK -t UTF-8 "$work/alone.log" 2>&1 || true)
[ "$status" -eq 1 ] || fail "alone, the script ends with status $status, not 1: $said"
grep -q '找不到 morvane.exe：请先把整个压缩包解压到一个文件夹' <<<"$said" || fail "no Chinese message in GBK: $said"
grep -q 'unpack the whole zip into a folder first' <<<"$said" || fail "no English message: $said"
echo "start script (wine): alone, it asks in Chinese and English for the whole zip to be unpacked"

folder="$work/Morvane 工具"
mkdir -p "$folder"
cp "$morvane" "$recomd" "$folder/"
cp "$corpus" "$folder/corpus.txt"
morvane_windows_start_script "$packaging/morvane-start.cmd" "$folder/morvane-start.cmd"

(cd "$folder" && exec "$wine_run" cmd /c morvane-start.cmd) >"$work/start.log" 2>&1 &
pids+=($!)
url="http://127.0.0.1:$port/recomword/recomWordCache_findRecomWord.htm?area_id=0&word=%E6%89%8B%E6%9C%BA&ie=utf-8"
answers() { curl -sf --max-time 2 "$url" >"$work/reply.json"; }
wait_for 60 answers || fail "no service on 127.0.0.1:$port: $(iconv -f GBK -t UTF-8 "$work/start.log" 2>/dev/null)"
grep -q '"word":"手机壳"' "$work/reply.json" || fail "the service does not answer from the word list: $(cat "$work/reply.json")"
window=$(timeout 60 xdotool search --sync --onlyvisible --name 'Morvane' | head -n 1 || true)
[ -n "$window" ] || fail "no window: $(iconv -f GBK -t UTF-8 "$work/start.log" 2>/dev/null)"
echo "start script (wine): the service answers on 127.0.0.1:$port and the window is shown"
real_program_stop_wine
service_gone() { ! curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; }
wait_for 20 service_gone || fail "the first service still answers on 127.0.0.1:$port"
upstream_port=$((port + 1))
(cd "$folder" && exec "$wine_run" morvane-recomd.exe --listen "127.0.0.1:$upstream_port" --corpus corpus.txt) \
    >"$work/upstream.log" 2>&1 &
pids+=($!)
# The word list answers 404 to "/": it is up.
upstream_answers() { [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "http://127.0.0.1:$upstream_port/")" = 404 ]; }
wait_for 60 upstream_answers || fail "the upstream did not start: $(cat "$work/upstream.log")"
sed "s|^set \"MORVANE_UPSTREAM=.*\"|set \"MORVANE_UPSTREAM=http://127.0.0.1:$upstream_port\"|" \
    "$packaging/morvane-start.cmd" >"$work/gateway-start.cmd"
morvane_windows_start_script "$work/gateway-start.cmd" "$folder/morvane-start.cmd"
grep -q "MORVANE_UPSTREAM=http://127.0.0.1:$upstream_port" "$folder/morvane-start.cmd" || fail "no marked line for the upstream"
(cd "$folder" && exec "$wine_run" cmd /c morvane-start.cmd) >"$work/start-gateway.log" 2>&1 &
pids+=($!)
status() { curl -sf --max-time 2 "http://127.0.0.1:$port/status" >"$work/status.json"; }
wait_for 60 status || fail "no gateway on 127.0.0.1:$port: $(iconv -f GBK -t UTF-8 "$work/start-gateway.log" 2>/dev/null)"
curl -sf --max-time 10 "$url" >"$work/reply.json" || fail "the gateway does not answer"
grep -q '"word":"手机壳"' "$work/reply.json" || fail "the gateway does not pass the upstream's reply on: $(cat "$work/reply.json")"
echo "start script (wine): with an upstream on its marked line, a gateway answers on 127.0.0.1:$port: $(cat "$work/status.json")"
