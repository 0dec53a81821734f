#!/usr/bin/env bash
# Static-page load run: wrk holds 2,000 concurrent keep-alive connections against one page
# of the embedded tree for 30 s, then prints requests/s, the latency distribution (p99),
# errors and the server's peak RSS. Builds the server (Release, build-bench/), starts it in a
# temporary directory on a free loopback port and stops it afterwards.
#
#   bench/static_load.sh                         2000 connections, 30 s, GET /
#   bench/static_load.sh --connections 2000 --seconds 30 --threads 2 --path /admin.html
#   bench/static_load.sh --no-build              use the server already in build-bench/
#   bench/static_load.sh --server PATH           use this server binary, no build [KAVARO_SERVER]
#
# Needs wrk (apt-get install wrk). Exit status 1 when any request failed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-bench"
connections="${STATIC_CONNECTIONS:-2000}"
seconds="${STATIC_SECONDS:-30}"
threads="${STATIC_THREADS:-2}"
path="${STATIC_PATH:-/}"
port="${STATIC_PORT:-}"
build=1
server_bin="${KAVARO_SERVER:-}"

while [[ $# -gt 0 ]]; do
    case "$1" in
        --connections) connections="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --path) path="$2"; shift 2 ;;
        --port) port="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --server) server_bin="$2"; build=0; shift 2 ;;
        -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown flag: $1 (see --help)" >&2; exit 2 ;;
    esac
done

command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk" >&2; exit 1; }
if [[ "$build" == 1 ]]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVARO_TESTS=OFF >/dev/null
    cmake --build "$BUILD" -j2 --target kavaro
fi
SERVER="${server_bin:-$BUILD/kavaro}"
[[ -x "$SERVER" ]] || { echo "missing $SERVER" >&2; exit 1; }

ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [[ -z "$port" ]]; then
    for p in $(seq 18180 18279); do
        if ! port_taken "$p"; then port="$p"; break; fi
    done
    [[ -n "$port" ]] || { echo "no free port in 18180-18279" >&2; exit 1; }
fi

random_secret() { head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20; }
export ADMIN_INITIAL_PASSWORD="$(random_secret)"
export DEFAULT_STUDENT_PASSWORD="$(random_secret)"
export DEFAULT_OFFICER_PASSWORD="$(random_secret)"

data="$(mktemp -d "${TMPDIR:-/tmp}/kavaro-static.XXXXXX")"
pid=""
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$data"
}
trap cleanup EXIT

(cd "$data" && exec env APP_PORT="$port" DB_PATH="$data/cbt.db" "$SERVER" >"$data/server.log" 2>&1 </dev/null) &
pid=$!

# Wait (at most 30 s) until the health route answers.
healthy() {
    { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 1
    printf 'GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    local line=""
    IFS= read -r -t 5 line <&3 || true
    exec 3<&- 3>&-
    [[ "$line" == *" 200 "* ]]
}
for _ in $(seq 300); do
    healthy && break
    kill -0 "$pid" 2>/dev/null || { echo "server exited:" >&2; cat "$data/server.log" >&2; exit 1; }
    sleep 0.1
done
healthy || { echo "server did not answer /api/health within 30 s" >&2; exit 1; }

rss_kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$pid/status"; }
idle_rss="$(rss_kb VmRSS)"

echo "wrk: $connections connections, $threads threads, ${seconds}s, GET http://127.0.0.1:$port$path" >&2
report="$data/wrk.txt"
wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 10s --latency \
    "http://127.0.0.1:$port$path" | tee "$report"

peak_rss="$(rss_kb VmHWM)"
rps="$(awk '/^Requests\/sec:/ {print $2}' "$report")"
p99="$(awk '$1 == "99%" {print $2}' "$report")"
requests="$(awk '/requests in/ {print $1}' "$report")"
socket_errors="$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$report")"
non2xx="$(awk '/Non-2xx or 3xx responses:/ {print $5}' "$report")"
errors=$(( ${socket_errors:-0} + ${non2xx:-0} ))

echo
echo "== static page load: GET $path, $connections keep-alive connections, ${seconds} s =="
echo "requests:        ${requests:-?} (${rps:-?} requests/s)"
echo "latency p99:     ${p99:-?}"
echo "errors:          $errors (socket errors ${socket_errors:-0}, non-2xx/3xx ${non2xx:-0})"
echo "server RSS:      idle $(( ${idle_rss:-0} / 1024 )) MB, peak (VmHWM) $(( ${peak_rss:-0} / 1024 )) MB"
[[ "$errors" == 0 ]]
