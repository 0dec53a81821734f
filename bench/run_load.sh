#!/usr/bin/env bash
# Exam-day load run: one command that builds the server and the load generator (Release,
# in build-bench/), starts the server in a fresh temporary directory on a free loopback
# port, runs the scenario, prints the report and stops everything it started.
#
#   bench/run_load.sh                      3000 students, 60 s start window, a save every
#                                          5 s, 5 minutes each, 100 proctors polling every
#                                          exam's list and 20 officers of one district
#                                          polling the exam's list
#   bench/run_load.sh --students 0 --closed 500 --closed-seconds 30
#                                          save-route throughput against raw SQLite
#   bench/run_load.sh --restart-at 150     SIGTERM the server mid-run and start it again
#   bench/run_load.sh --runs 3 ...         three fresh runs and the median of each figure
#
# Flags (environment variable in brackets; flags win):
#   --students N [LOAD_STUDENTS=3000]    --window S [LOAD_WINDOW=60]
#   --interval S [LOAD_INTERVAL=5]       --duration S [LOAD_DURATION=300]
#   --proctors M [LOAD_PROCTORS=100]     --region-proctors R [LOAD_REGION_PROCTORS=20]
#   --proctor-region D [LOAD_PROCTOR_REGION="Kota Semarang"]
#   --batch N [LOAD_BATCH=2]
#   --questions N [LOAD_QUESTIONS=30]    --violation-every S [LOAD_VIOLATION_EVERY=120]
#   --closed K [LOAD_CLOSED=0]           --closed-seconds T [LOAD_CLOSED_SECONDS=30]
#   --raw-seconds R [LOAD_RAW_SECONDS=10]
#   --restart-at S [LOAD_RESTART_AT=0]   --runs N [LOAD_RUNS=1]
#   --port P [LOAD_PORT: first free from 18080]
#   --wait-load L [LOAD_WAIT_LOAD]  before each run, wait (up to 10 min) until the 1-minute
#                 load average is below L, so other work on the machine stays out of the
#                 figures; the load average at the start and end of each run is printed
#   --out DIR     keep the JSON report(s) and server log(s) there (default: a temp dir, removed)
#   --no-build    use the binaries already in build-bench/
#   --server PATH use this server binary [KAVARO_SERVER] (the generator still comes from
#                 build-bench/, built unless --no-build)
#   --            everything after is passed to kavaro_loadgen as it is
#
# Passwords are generated for the run and only exported to the server and the generator.
# All traffic goes to 127.0.0.1; every wait below is bounded.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-bench"

students="${LOAD_STUDENTS:-3000}"
window="${LOAD_WINDOW:-60}"
interval="${LOAD_INTERVAL:-5}"
duration="${LOAD_DURATION:-300}"
proctors="${LOAD_PROCTORS:-100}"
region_proctors="${LOAD_REGION_PROCTORS:-20}"
proctor_region="${LOAD_PROCTOR_REGION:-Kota Semarang}"
batch="${LOAD_BATCH:-2}"
questions="${LOAD_QUESTIONS:-30}"
violation_every="${LOAD_VIOLATION_EVERY:-120}"
closed="${LOAD_CLOSED:-0}"
closed_seconds="${LOAD_CLOSED_SECONDS:-30}"
raw_seconds="${LOAD_RAW_SECONDS:-10}"
restart_at="${LOAD_RESTART_AT:-0}"
runs="${LOAD_RUNS:-1}"
port="${LOAD_PORT:-}"
wait_load="${LOAD_WAIT_LOAD:-}"
out=""
build=1
server_bin="${KAVARO_SERVER:-}"
extra=()

usage() { sed -n '2,36p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [[ $# -gt 0 ]]; do
    case "$1" in
        --students) students="$2"; shift 2 ;;
        --window) window="$2"; shift 2 ;;
        --interval) interval="$2"; shift 2 ;;
        --duration) duration="$2"; shift 2 ;;
        --proctors) proctors="$2"; shift 2 ;;
        --region-proctors) region_proctors="$2"; shift 2 ;;
        --proctor-region) proctor_region="$2"; shift 2 ;;
        --batch) batch="$2"; shift 2 ;;
        --questions) questions="$2"; shift 2 ;;
        --violation-every) violation_every="$2"; shift 2 ;;
        --closed) closed="$2"; shift 2 ;;
        --closed-seconds) closed_seconds="$2"; shift 2 ;;
        --raw-seconds) raw_seconds="$2"; shift 2 ;;
        --restart-at) restart_at="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --port) port="$2"; shift 2 ;;
        --wait-load) wait_load="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --server) server_bin="$2"; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "unknown flag: $1 (see --help)" >&2; exit 2 ;;
    esac
done

# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
[[ "$build" == 1 ]] && build_load_tools "$ROOT" "$BUILD" "$server_bin"
SERVER="$(realpath -m "${server_bin:-$BUILD/kavaro}")"  # the servers run in other directories
LOADGEN="$BUILD/bench/kavaro_loadgen"
[[ -x "$SERVER" && -x "$LOADGEN" ]] || { echo "missing $SERVER or $LOADGEN" >&2; exit 1; }

# Thousands of sockets on both sides.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

[[ -n "$port" ]] || port="$(first_free_port 18080 18179)"

export ADMIN_INITIAL_PASSWORD="$(random_secret)"
export DEFAULT_STUDENT_PASSWORD="$(random_secret)"
export DEFAULT_OFFICER_PASSWORD="$(random_secret)"

keep_out=1
if [[ -z "$out" ]]; then
    out="$(mktemp -d "${TMPDIR:-/tmp}/kavaro-load-out.XXXXXX")"
    keep_out=0
fi
mkdir -p "$out"

data=""
server_pid=""

stop_server() {
    [[ -n "$data" && -f "$data/server.pid" ]] || return 0
    local pid
    pid="$(cat "$data/server.pid")"
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 100); do alive "$pid" || break; sleep 0.1; done
        if alive "$pid"; then
            echo "server $pid still running 10 s after SIGTERM: killing it" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    if [[ "$pid" == "$server_pid" ]]; then wait "$pid" 2>/dev/null || true; fi
}

cleanup() {
    stop_server
    if [[ -n "$data" ]]; then
        [[ -f "$data/server.log" ]] && cp "$data/server.log" "$out/server-run$run.log" 2>/dev/null
        rm -rf "$data"
    fi
    [[ "$keep_out" == 1 ]] || rm -rf "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

load_now() { cut -d' ' -f1-3 /proc/loadavg; }
# True when the 1-minute load average is below $1.
load_below() { awk -v l="$(cut -d' ' -f1 /proc/loadavg)" -v m="$1" 'BEGIN { exit !(l < m) }'; }

status=0
jsons=()
for run in $(seq 1 "$runs"); do
    if [[ -n "$wait_load" ]]; then
        for _ in $(seq 120); do load_below "$wait_load" && break; sleep 5; done
        load_below "$wait_load" ||
            echo "run $run: load average still above $wait_load after 10 min: running anyway" >&2
    fi
    echo "run $run/$runs: load average at start $(load_now)" >&2
    data="$(mktemp -d "${TMPDIR:-/tmp}/kavaro-load.XXXXXX")"
    # The restart run starts the server again through this script, which prints the pid.
    cat >"$data/start_server.sh" <<EOF
#!/bin/sh
cd "$data" || exit 1
APP_PORT="$port" DB_PATH="$data/cbt.db" "$SERVER" >>"$data/server.log" 2>&1 </dev/null &
echo \$! >"$data/server.pid"
echo \$!
EOF
    chmod +x "$data/start_server.sh"
    # The first server is this script's own child, so that it is reaped when it exits.
    (cd "$data" && exec env APP_PORT="$port" DB_PATH="$data/cbt.db" "$SERVER" \
        >>"$data/server.log" 2>&1 </dev/null) &
    server_pid=$!
    echo "$server_pid" >"$data/server.pid"
    echo "run $run/$runs: server pid $server_pid on 127.0.0.1:$port, data in $data" >&2

    json="$out/run$run.json"
    args=(--host 127.0.0.1 --port "$port" --server-pid "$server_pid" --db "$data/cbt.db"
          --students "$students" --window "$window" --interval "$interval"
          --duration "$duration" --proctors "$proctors" --region-proctors "$region_proctors"
          --proctor-region "$proctor_region" --batch "$batch"
          --questions "$questions" --violation-every "$violation_every"
          --closed "$closed" --closed-seconds "$closed_seconds"
          --raw-seconds "$raw_seconds" --raw-dir "$data" --json "$json")
    if [[ "$restart_at" != 0 ]]; then
        args+=(--restart-at "$restart_at" --restart-cmd "$data/start_server.sh")
    fi
    rc=0
    "$LOADGEN" "${args[@]}" "${extra[@]}" || rc=$?
    [[ "$rc" == 0 ]] || status="$rc"
    [[ -f "$json" ]] && jsons+=("$json")

    echo "run $run/$runs: load average at end $(load_now)" >&2
    stop_server
    cp "$data/server.log" "$out/server-run$run.log" 2>/dev/null || true
    if [[ "$rc" == 2 ]]; then
        echo "--- last lines of the server log ---" >&2
        tail -n 20 "$data/server.log" >&2 || true
    fi
    rm -rf "$data"
    data=""
done

if [[ "${#jsons[@]}" -gt 1 ]]; then
    echo
    echo "== median of ${#jsons[@]} runs =="
    "$LOADGEN" --median "${jsons[@]}"
fi
[[ "$keep_out" == 1 ]] && echo "reports and server logs kept in $out" >&2
exit "$status"
