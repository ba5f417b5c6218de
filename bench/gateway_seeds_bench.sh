#!/usr/bin/env bash
# Mining the same seeds twice through the gateway: the second run asks the upstream nothing.
#
#   bench/gateway_seeds_bench.sh BUILD_DIR [SEEDS_FILE]
#
# BUILD_DIR holds service/morvane-recomd and cli/morvane-mine (build/bench, or build/app). It starts morvane-recomd
# on its word list (jieba's dictionary when installed) as the upstream on a free loopback port, and a second one in
# front as the gateway (--upstream, --upstream-pause 0, a cache in a temporary folder), then runs
# `morvane-mine --depth 2 --unique --pause 0` over SEEDS_FILE (default examples/seeds.txt) through the gateway twice,
# and prints each run's time, words and the gateway's figures (GET /status) after it. Loopback only; everything it
# starts it stops, and it removes its temporary folder.
set -euo pipefail

BENCH_NAME=gateway_seeds_bench
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"

[ $# -ge 1 ] && [ $# -le 2 ] || die "usage: $0 BUILD_DIR [seeds file, default examples/seeds.txt]"
build=$(realpath "$1")
seeds=$(realpath "${2:-$(dirname "$0")/../examples/seeds.txt}")
recomd=$build/service/morvane-recomd
mine=$build/cli/morvane-mine
[ -x "$recomd" ] && [ -x "$mine" ] || die "no morvane-recomd or morvane-mine in $build"

work=$(mktemp -d /tmp/morvane-gateway-seeds.XXXXXX)
pids=()
trap cleanup EXIT
trap 'exit 130' INT TERM

upstream_port=$(free_port)
"$recomd" --listen "127.0.0.1:$upstream_port" --quiet 2>"$work/upstream.log" &
pids+=($!)
wait_for "http://127.0.0.1:$upstream_port/" "$(now_ns)" "${pids[-1]}" >/dev/null
gateway_port=$(free_port)
"$recomd" --listen "127.0.0.1:$gateway_port" --upstream "http://127.0.0.1:$upstream_port" \
    --cache "$work/cache.sqlite" --upstream-pause 0 --quiet 2>"$work/gateway.log" &
pids+=($!)
gateway=http://127.0.0.1:$gateway_port
wait_for "$gateway/status" "$(now_ns)" "${pids[-1]}" >/dev/null

echo "seeds: $seeds ($(grep -c . "$seeds") lines); morvane-mine --depth 2 --unique --pause 0 through the gateway"
for run in 1 2; do
    start_ns=$(now_ns)
    "$mine" --depth 2 --unique --pause 0 --quiet --service "$gateway" "$seeds" >"$work/words-$run.txt"
    elapsed_ms=$((($(now_ns) - start_ns) / 1000000))
    echo "run $run: $elapsed_ms ms, $(wc -l <"$work/words-$run.txt") words; gateway: $(curl -s "$gateway/status")"
done
if cmp -s "$work/words-1.txt" "$work/words-2.txt"; then
    echo "the two runs wrote the same words"
else
    echo "the two runs wrote different words"
fi
