#!/usr/bin/env bash
# Exam day on a cluster: a private PostgreSQL (scripts/pg_cluster.sh), several Kavaro nodes
# (Release, build-bench/) on one database and one shared uploads directory, and Debian's
# nginx in front of them on one port (round robin; a node that does not answer is skipped).
# The exam-day load generator runs through nginx; in the middle of the run one node is
# killed with SIGKILL and started again a few seconds later. Everything runs on 127.0.0.1
# under one temporary directory and is stopped at the end.
#
#   bench/run_cluster.sh                       10,000 students, 100 proctors, 3 nodes
#   bench/run_cluster.sh --students 200 --duration 30 --window 10
#   bench/run_cluster.sh --with-sqlite         the same load on one SQLite node afterwards
#                                              (bench/run_load.sh), for comparison
#   bench/run_cluster.sh --engine sqlite       the nodes share one SQLite file instead
#                                              (checks the proxy, kill and restart only)
#
# Flags:
#   --students N (10000)   --proctors M (100)     --region-proctors R (20)
#   --duration S (300)     --window S (120)       --interval S (5)
#   --nodes N (3)          --base-port P (8081: node i listens on P+i-1)
#   --kill-node K (2)      --kill-at S (middle of the run)   --revive-after S (5)
#   --engine postgresql|sqlite (postgresql)       --with-sqlite
#   --out DIR              keep the reports and logs there (default: removed at the end)
#   --no-build             use the binaries already in build-bench/
#   --server PATH          use this server binary (the generator still comes from
#                          build-bench/, built unless --no-build)
#   --                     everything after is passed to kavaro_loadgen as it is
#
# Report: the load generator's own (errors, errors while the node was down, acknowledged
# answers lost, p99 per route, CPU per request per node and of PostgreSQL), then a summary.
# Needs Debian's postgresql and nginx (scripts/setup.sh --test installs both).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-bench"
NGINX="${NGINX:-/usr/sbin/nginx}"

students=10000
proctors=100
region_proctors=20
duration=300
window=120
interval=5
nodes=3
base_port=8081
kill_node=2
kill_at=""
revive_after=5
engine=postgresql
with_sqlite=0
out=""
build=1
server_bin=""
extra=()

usage() { sed -n '2,30p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [[ $# -gt 0 ]]; do
    case "$1" in
        --students) students="$2"; shift 2 ;;
        --proctors) proctors="$2"; shift 2 ;;
        --region-proctors) region_proctors="$2"; shift 2 ;;
        --duration) duration="$2"; shift 2 ;;
        --window) window="$2"; shift 2 ;;
        --interval) interval="$2"; shift 2 ;;
        --nodes) nodes="$2"; shift 2 ;;
        --base-port) base_port="$2"; shift 2 ;;
        --kill-node) kill_node="$2"; shift 2 ;;
        --kill-at) kill_at="$2"; shift 2 ;;
        --revive-after) revive_after="$2"; shift 2 ;;
        --engine) engine="$2"; shift 2 ;;
        --with-sqlite) with_sqlite=1; shift ;;
        --out) out="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --server) server_bin="$2"; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "unknown flag: $1 (see --help)" >&2; exit 2 ;;
    esac
done

[[ "$engine" == postgresql || "$engine" == sqlite ]] ||
    { echo "--engine is postgresql or sqlite" >&2; exit 2; }
((nodes >= 1)) || { echo "--nodes must be at least 1" >&2; exit 2; }
if ((kill_node > nodes)); then kill_node=0; fi
# The middle of the scenario: logins spread over the window, then each student works.
[[ -n "$kill_at" ]] || kill_at=$(((window + duration) / 2))
[[ -x "$NGINX" ]] || { echo "$NGINX is missing: scripts/setup.sh --test installs nginx" >&2; exit 1; }

# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
[[ "$build" == 1 ]] && build_load_tools "$ROOT" "$BUILD" "$server_bin"
SERVER="$(realpath -m "${server_bin:-$BUILD/kavaro}")"  # the servers run in other directories
LOADGEN="$BUILD/bench/kavaro_loadgen"
[[ -x "$SERVER" && -x "$LOADGEN" ]] || { echo "missing $SERVER or $LOADGEN" >&2; exit 1; }

# Thousands of sockets on every side: browsers to nginx, nginx to the nodes.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

for i in $(seq 1 "$nodes"); do
    port_taken $((base_port + i - 1)) &&
        { echo "port $((base_port + i - 1)) is taken: choose --base-port" >&2; exit 1; }
done
proxy_port="$(first_free_port 18080 18179)"

# Short: PostgreSQL's socket path lives under it.
run="$(mktemp -d /tmp/kavaro-cluster.XXXXXX)"
# PostgreSQL's owner and nginx's workers run as other users and must reach their parts.
chmod 0755 "$run"
keep_out=1
if [[ -z "$out" ]]; then
    out="$run/out"
    keep_out=0
fi
mkdir -p "$out"
mkdir -m 0700 "$run/uploads"

export ADMIN_INITIAL_PASSWORD="$(random_secret)"
export DEFAULT_STUDENT_PASSWORD="$(random_secret)"
export DEFAULT_OFFICER_PASSWORD="$(random_secret)"

stop_pid() {
    local pid="$1" what="$2"
    alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || return 0; sleep 0.1; done
    echo "$what ($pid) still running 10 s after SIGTERM: killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
}

nginx_pid=""
pg_started=0
cleanup() {
    local status=$?
    [[ -n "$nginx_pid" ]] && stop_pid "$nginx_pid" nginx
    for i in $(seq 1 "$nodes"); do
        [[ -f "$run/node$i/server.pid" ]] && stop_pid "$(cat "$run/node$i/server.pid")" "node $i"
    done
    [[ "$pg_started" == 1 ]] && "$ROOT/scripts/pg_cluster.sh" stop "$run/pg"
    if [[ "$keep_out" == 1 ]]; then
        for i in $(seq 1 "$nodes"); do
            cp "$run/node$i/server.log" "$out/node$i.log" 2>/dev/null || true
        done
        cp "$run/nginx/error.log" "$out/nginx-error.log" 2>/dev/null || true
        echo "reports and logs kept in $out" >&2
    fi
    rm -rf "$run"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

db_env=()
db_check=()
db_pid=""
if [[ "$engine" == postgresql ]]; then
    "$ROOT/scripts/pg_cluster.sh" start "$run/pg"
    pg_started=1
    db_pid="$(head -n 1 "$run/pg/data/postmaster.pid")"
    admin_url="$("$ROOT/scripts/pg_cluster.sh" tcp-url "$run/pg")"
    # The database the nodes use: its own role, not the cluster's superuser.
    db_password="$(random_secret)"
    psql -q -v ON_ERROR_STOP=1 "$admin_url" <<EOF
CREATE ROLE kavaro LOGIN PASSWORD '$db_password';
CREATE DATABASE kavaro OWNER kavaro TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C.UTF-8';
EOF
    database_url="postgresql://kavaro:$db_password@127.0.0.1:$(cat "$run/pg/port")/kavaro"
    db_env=(DATABASE_URL="$database_url")
    db_check=(--db-url "$database_url" --db-pid "$db_pid")
else
    # Every node on one file: only the proxy, the kill and the restart are exercised.
    db_check=(--db "$run/shared.db")
fi

# Node i: its own working directory holding the shared uploads directory (as a mount would),
# nginx's loopback address trusted for X-Forwarded-For.
for i in $(seq 1 "$nodes"); do
    dir="$run/node$i"
    mkdir -m 0700 "$dir"  # its start script holds the database password
    ln -s "$run/uploads" "$dir/uploads"
    {
        echo '#!/bin/sh'
        echo "cd '$dir' || exit 1"
        printf 'exec env APP_PORT=%q DB_PATH=%q TRUSTED_PROXIES=127.0.0.1' \
            "$((base_port + i - 1))" "$run/shared.db"
        for e in "${db_env[@]}"; do printf ' %q' "$e"; done
        printf ' %q >>%q 2>&1 </dev/null\n' "$SERVER" "$dir/server.log"
    } >"$dir/exec.sh"
    chmod +x "$dir/exec.sh"
done

# What the load generator runs to bring the killed node back: wait, start it, wait until it
# answers by itself, print its pid.  Arguments: node directory, port, seconds to wait.
{
    echo '#!/usr/bin/env bash'
    printf 'source %q\n' "$ROOT/bench/lib.sh"
    cat <<'EOF'
sleep "$3"
"$1/exec.sh" &
pid=$!
echo "$pid" >"$1/server.pid"
wait_healthy "$2"
echo "$pid"
EOF
} >"$run/revive.sh"
chmod +x "$run/revive.sh"

# One at a time: the first one creates the schema and the admin account.
server_pids=()
for i in $(seq 1 "$nodes"); do
    "$run/node$i/exec.sh" &
    echo $! >"$run/node$i/server.pid"
    disown  # killed on purpose later: no job notice
    port=$((base_port + i - 1))
    wait_healthy "$port" ||
        { echo "node $i did not answer on $port:"; tail -n 20 "$run/node$i/server.log"; exit 1; } >&2
    server_pids+=(--server-pid "$(cat "$run/node$i/server.pid")=127.0.0.1:$port")
    echo "node $i: pid $(cat "$run/node$i/server.pid") on 127.0.0.1:$port" >&2
done

mkdir -p "$run/nginx/tmp"
nginx_user=""
if [[ $(id -u) -eq 0 ]]; then
    nginx_user="user www-data;"
    chown www-data "$run/nginx/tmp"
fi
# nginx holds a connection per browser and, while the browser's request waits, one to a node:
# twice the people at the worst. The open-file limit is per process, so the browsers are
# spread over two workers (reuseport) to stay under it.
files="$(ulimit -Hn)"
[[ "$files" == unlimited ]] && files=100000
need=$((2 * (students + proctors + region_proctors) + 1000))
workers=$(((need + files - 201) / (files - 200)))
((workers >= 2)) || workers=2
{
    cat <<EOF
$nginx_user
worker_processes $workers;
worker_rlimit_nofile $files;
pid $run/nginx/nginx.pid;
events {
    worker_connections $((files - 100));
    multi_accept on;
}
http {
    access_log off;
    # Every request but an upload stays in memory.
    client_body_buffer_size 1m;
    client_body_temp_path $run/nginx/tmp/body;
    proxy_temp_path $run/nginx/tmp/proxy;
    fastcgi_temp_path $run/nginx/tmp/fastcgi;
    uwsgi_temp_path $run/nginx/tmp/uwsgi;
    scgi_temp_path $run/nginx/tmp/scgi;
    include /etc/nginx/mime.types;

    upstream kavaro {
EOF
    for i in $(seq 1 "$nodes"); do
        echo "        server 127.0.0.1:$((base_port + i - 1)) max_fails=1 fail_timeout=2s;"
    done
    cat <<EOF
        keepalive 64;
    }
    server {
        listen 127.0.0.1:$proxy_port backlog=4096 reuseport;
        keepalive_requests 100000;
        # The largest upload the server takes (a Word document for import).
        client_max_body_size 33m;
        location / {
            proxy_pass http://kavaro;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            # The browser's Host as sent, port included: the server compares it with the
            # Origin of every request that changes something.
            proxy_set_header Host \$http_host;
            # Set, not appended: the server believes the first entry from a trusted proxy.
            proxy_set_header X-Forwarded-For \$remote_addr;
            # A node that refuses or drops the connection is skipped; a request already sent
            # to it is replayed only when it is idempotent (not a POST).
            proxy_next_upstream error timeout http_502;
            proxy_connect_timeout 2s;
            proxy_read_timeout 300s;
            proxy_send_timeout 300s;
            # For the load generator's per-node figures only.
            add_header X-Upstream-Addr \$upstream_addr always;
        }
    }
}
EOF
} >"$run/nginx/nginx.conf"
nginx_args=(-c "$run/nginx/nginx.conf" -p "$run/nginx" -e "$run/nginx/error.log" -g 'daemon off;')
"$NGINX" -t -q "${nginx_args[@]}"
"$NGINX" "${nginx_args[@]}" &
nginx_pid=$!
wait_healthy "$proxy_port" || { echo "nginx did not answer on $proxy_port" >&2; exit 1; }
echo "nginx: pid $nginx_pid on 127.0.0.1:$proxy_port in front of $nodes nodes ($engine)" >&2

restart=()
if ((kill_node > 0)); then
    restart=(--restart-at "$kill_at" --restart-node "$kill_node" --restart-signal KILL
             --restart-cmd "$run/revive.sh $run/node$kill_node $((base_port + kill_node - 1)) $revive_after")
    echo "node $kill_node: SIGKILL at $kill_at s into the exam day, started again $revive_after s later" >&2
fi

nginx_cpu() {
    local total=0 pid
    for pid in "$nginx_pid" $(cat "/proc/$nginx_pid/task/$nginx_pid/children" 2>/dev/null); do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
nginx_ticks_before="$(nginx_cpu)"

rc=0
"$LOADGEN" --host 127.0.0.1 --port "$proxy_port" "${server_pids[@]}" "${db_check[@]}" \
    --students "$students" --window "$window" --interval "$interval" --duration "$duration" \
    --proctors "$proctors" --region-proctors "$region_proctors" --raw-seconds 0 \
    "${restart[@]}" --json "$out/cluster.json" "${extra[@]}" 2>&1 | tee "$out/cluster.txt" ||
    rc=$?
nginx_seconds="$(awk -v t="$(($(nginx_cpu) - nginx_ticks_before))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f", t / hz }')"

sqlite_rc=0
if [[ "$with_sqlite" == 1 ]]; then
    echo
    echo "== the same load on one SQLite node (bench/run_load.sh) =="
    "$ROOT/bench/run_load.sh" --no-build --server "$SERVER" --students "$students" --window "$window" \
        --interval "$interval" --duration "$duration" --proctors "$proctors" \
        --region-proctors "$region_proctors" --raw-seconds 0 --out "$out/sqlite" \
        -- "${extra[@]}" 2>&1 | tee "$out/sqlite.txt" || sqlite_rc=$?
fi

# The exam day's figures from a load generator report: its phase's totals, errors, CPU per
# request (per node, and PostgreSQL's), the stored-answer check and the targets.
summary() {
    awk '
        /^== / { inday = ($0 ~ /^== exam day/) }
        inday && /^(throughput:|  error:|  during the restart outage|server CPU:|  node [0-9]+ \(|database server CPU:)/ { print }
        /^sessions [0-9]+; acknowledged|^restart: serving again|^check failed|^not checked/ { print }
        /^  \[(met|MISSED)\]/ { print }
    ' "$1"
}
echo
echo "== summary: $nodes nodes on $engine behind nginx, $students students, $proctors proctors =="
summary "$out/cluster.txt"
echo "nginx CPU over the whole run (setup included): $nginx_seconds s"
if [[ "$with_sqlite" == 1 ]]; then
    echo "== summary: one SQLite node =="
    summary "$out/sqlite.txt"
fi
[[ "$rc" == 0 ]] || exit "$rc"
exit "$sqlite_rc"
