# Shell helpers of the benchmark scripts; sourced, never run. BENCH_NAME names the script in messages.

die() { printf '%s: %s\n' "${BENCH_NAME:-bench}" "$*" >&2; exit 1; }

# A loopback port that nothing listens on now.
free_port() {
    local port
    for _ in $(seq 200); do
        port=$((20000 + RANDOM % 40000))
        if [ -z "$(ss -Hltn "sport = :$port")" ]; then
            echo "$port"
            return
        fi
    done
    die "found no free port"
}

now_ns() { date +%s%N; }

# Waits until url answers (any HTTP status); prints the milliseconds since start_ns.
wait_for() {
    local url=$1 start_ns=$2 pid=$3
    for _ in $(seq 3000); do
        kill -0 "$pid" 2>/dev/null || die "the server exited before answering; see ${work:-its log}"
        if curl -s -o /dev/null --max-time 1 "$url"; then
            echo $((($(now_ns) - start_ns) / 1000000))
            return
        fi
        sleep 0.005
    done
    die "no answer from $url within 15 s"
}

# Stops every process in pids (started by the script) and removes the folder work: the script's EXIT trap.
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
