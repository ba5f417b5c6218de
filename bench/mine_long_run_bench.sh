#!/usr/bin/env bash
# A long morvane-mine run against morvane-recomd on this machine: its wall time and peak memory, and a run killed
# with SIGKILL half way and resumed.
#
#   bench/mine_long_run_bench.sh BUILD [SEEDS]
#
# Builds nothing: BUILD is a build folder (build/bench for figures worth writing down) holding cli/morvane-mine and
# service/morvane-recomd. It draws SEEDS (default 10,000) words of jieba's dictionary (or MORVANE_BENCH_CORPUS) as
# seeds, the same ones on every run, starts morvane-recomd on that corpus on a free loopback port and mines them with
# --pause 0: once with --output FILE (which keeps the journal, a disk flush per seed) and once to standard output
# (no journal), each under GNU time for the wall time and the peak resident set. Then it starts the --output run
# again, kills it with SIGKILL once half the seed lines are done (it counts the progress lines, one per seed line),
# resumes it with --resume and reports how many seed lines each part did: the two parts together do at most one
# more than the seeds, and the resumed file is compared byte for byte with the uninterrupted one. Loopback only;
# everything it starts it stops, and it removes its temporary folder.
set -euo pipefail

readonly JIEBA=/usr/lib/python3/dist-packages/jieba/dict.txt

BENCH_NAME=mine_long_run_bench
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: $0 BUILD [seeds, default 10000]"
mine=$(realpath "$1/cli/morvane-mine")
recomd=$(realpath "$1/service/morvane-recomd")
seeds=${2:-10000}
corpus=${MORVANE_BENCH_CORPUS:-$JIEBA}
[ -x "$mine" ] && [ -x "$recomd" ] || die "no morvane-mine and morvane-recomd under $1"
[[ "$seeds" =~ ^[1-9][0-9]*$ ]] || die "SEEDS must be a whole number"
[ -r "$corpus" ] || die "no corpus at $corpus (install python3-jieba or set MORVANE_BENCH_CORPUS)"
for tool in curl ss shuf cmp; do
    command -v "$tool" >/dev/null || die "needs $tool"
done
[ -x /usr/bin/time ] || die "needs GNU time (/usr/bin/time, Debian package time)"

work=$(mktemp -d /tmp/morvane-mine-bench.XXXXXX)
pids=()
trap cleanup EXIT
trap 'exit 130' INT TERM

cut -d' ' -f1 "$corpus" | shuf -n "$seeds" --random-source=<(yes) >"$work/seeds.txt"

port=$(free_port)
url="http://127.0.0.1:$port"
"$recomd" --listen "127.0.0.1:$port" --corpus "$corpus" --quiet 2>"$work/service.log" &
pids+=("$!")
wait_for "$url/" "$(now_ns)" "${pids[0]}" >/dev/null

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
mine_args=(--service "$url" --pause 0 --quiet)

# "wall-seconds peak-KiB" of one run; its words go to the file named last.
timed() {
    local report=$1
    shift
    /usr/bin/time -o "$report" -f '%e %M' "$@" || die "morvane-mine failed: $*"
    cat "$report"
}

read -r journal_s journal_kib < <(timed "$work/time1" "$mine" "${mine_args[@]}" --output "$work/whole.txt" \
    "$work/seeds.txt")
read -r stdout_s stdout_kib < <(timed "$work/time2" sh -c '"$@" >"$0"' "$work/stdout.txt" "$mine" \
    "${mine_args[@]}" "$work/seeds.txt")
cmp -s "$work/whole.txt" "$work/stdout.txt" || die "the file and standard output differ"
words=$(wc -l <"$work/whole.txt")

# Half way: the progress lines (one per seed line done) reach half the seeds.
"$mine" --service "$url" --pause 0 --output "$work/resumed.txt" "$work/seeds.txt" 2>"$work/first.err" &
first_pid=$!
pids+=("$first_pid")
half=$((seeds / 2))
for _ in $(seq 60000); do
    [ "$(grep -c '%)\.\.\.' "$work/first.err" || true)" -ge "$half" ] && break
    kill -0 "$first_pid" 2>/dev/null || die "the run ended before half way"
    sleep 0.001
done
kill -KILL "$first_pid"
wait "$first_pid" 2>/dev/null || true
first_done=$(grep -c '%)\.\.\.' "$work/first.err" || true)
"$mine" --service "$url" --pause 0 --output "$work/resumed.txt" --resume "$work/seeds.txt" 2>"$work/second.err" ||
    die "the resumed run failed: $(tail -n 3 "$work/second.err")"
second_done=$(grep -c '%)\.\.\.' "$work/second.err" || true)
cmp -s "$work/whole.txt" "$work/resumed.txt" && same=yes || same=NO
[ -e "$work/resumed.txt.journal" ] && die "the journal outlived the complete run"

printf 'seeds: %d, words written: %d, load before: %s\n' "$seeds" "$words" "$load_before"
printf 'with --output (journal, fdatasync per seed): %6.2f s wall, peak %6d KiB\n' "$journal_s" "$journal_kib"
printf 'to standard output (no journal):             %6.2f s wall, peak %6d KiB\n' "$stdout_s" "$stdout_kib"
printf 'killed after %d seed lines; the resumed part did %d (seeds left: %d, so at most %d)\n' \
    "$first_done" "$second_done" "$((seeds - first_done))" "$((seeds - first_done + 1))"
printf 'resumed file identical to the uninterrupted one: %s\n' "$same"
[ "$same" = yes ] && [ "$second_done" -le $((seeds - first_done + 1)) ] || exit 1
