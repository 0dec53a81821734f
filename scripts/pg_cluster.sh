#!/usr/bin/env bash
# A private, throwaway PostgreSQL 15 cluster for the tests and the cluster bench: its own
# data directory, unix socket directory and free port under DIR, nothing shared with a
# system cluster.
#
#   scripts/pg_cluster.sh start DIR   initdb + start (DIR must not exist or be empty)
#   scripts/pg_cluster.sh url DIR     the superuser's libpq URL (unix socket), e.g. for
#                                     KAVARO_TEST_DATABASE_URL
#   scripts/pg_cluster.sh tcp-url DIR the same over TCP on 127.0.0.1
#   scripts/pg_cluster.sh stop DIR    fast shutdown, then DIR is removed
#
# PostgreSQL refuses to run as root, so as root the cluster belongs to the system user
# kavaro-test (created when missing); otherwise to the calling user. The superuser role is
# kavaro_test with a password generated at start and kept in DIR (mode 0600): every
# connection, by socket or TCP, needs it. The cluster's locale is C.UTF-8, so databases
# created from it compare text bytewise.
set -euo pipefail

PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"
OS_USER=kavaro-test
ROLE=kavaro_test
MARKER=.kavaro-pg-cluster

usage() { sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
die() { echo "pg_cluster: $*" >&2; exit 1; }

[[ $# -eq 2 ]] || usage
cmd="$1"
[[ -n "$2" ]] || usage
dir="$(realpath -m -- "$2")"

# Runs a command as the cluster's owner.
as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u "$OS_USER" -- "$@"
    else
        "$@"
    fi
}

owner_name() { if [[ $(id -u) -eq 0 ]]; then echo "$OS_USER"; else id -un; fi; }

ensure_os_user() {
    [[ $(id -u) -eq 0 ]] || return 0
    id -u "$OS_USER" >/dev/null 2>&1 && return 0
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        "$OS_USER"
}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

url_of() {
    local host="$1"
    [[ -f "$dir/$MARKER" && -f "$dir/port" && -f "$dir/password" ]] ||
        die "no cluster started in $dir"
    local port password
    port="$(cat "$dir/port")"
    password="$(cat "$dir/password")"
    if [[ "$host" == socket ]]; then
        echo "postgresql://$ROLE:$password@/postgres?host=$dir/sock&port=$port"
    else
        echo "postgresql://$ROLE:$password@127.0.0.1:$port/postgres"
    fi
}

start() {
    [[ -x "$PG_BIN/initdb" ]] ||
        die "$PG_BIN/initdb is missing: install Debian's postgresql (scripts/setup.sh --test)"
    if [[ -e "$dir" && -n "$(ls -A "$dir" 2>/dev/null)" ]]; then
        die "$dir exists and is not empty"
    fi
    # The socket path must fit the 107 bytes of a unix socket address.
    ((${#dir} <= 80)) || die "$dir is too long a path for the socket directory"
    ensure_os_user
    local user
    user="$(owner_name)"
    mkdir -p "$dir"
    touch "$dir/$MARKER"
    mkdir -m 0700 "$dir/data" "$dir/sock"
    # Generated for this cluster only; the URL carries it to the tests.
    (umask 077 && head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 32 \
        >"$dir/password")
    if [[ $(id -u) -eq 0 ]]; then
        chown "$user" "$dir" "$dir/data" "$dir/sock"
        chmod 0700 "$dir"
        cp "$dir/password" "$dir/data.pwfile"
        chown "$user" "$dir/data.pwfile"
        as_owner test -x "$dir" ||
            die "$OS_USER cannot reach $dir: choose a directory whose parents others may enter"
    else
        cp "$dir/password" "$dir/data.pwfile"
    fi

    as_owner "$PG_BIN/initdb" -D "$dir/data" -U "$ROLE" --pwfile="$dir/data.pwfile" \
        --auth=scram-sha-256 --locale=C.UTF-8 -E UTF8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; die "initdb failed"; }
    rm -f "$dir/data.pwfile"

    cat >>"$dir/data/postgresql.conf" <<EOF

# Private test cluster
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/sock'
max_connections = 200
logging_collector = off
log_min_messages = warning
EOF

    # A free port from a random start below the kernel's range for outgoing connections (a
    # load run holds thousands of those), so that runs side by side rarely meet; a port taken
    # between the check and the start makes pg_ctl fail, and the next one is tried.
    local base=$((20000 + RANDOM % 10000)) port started=0
    for i in $(seq 0 29); do
        port=$((base + i))
        port_taken "$port" && continue
        if as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 60 \
            -o "-p $port" start >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [[ "$started" != 1 ]]; then
        tail -n 20 "$dir/postgres.log" >&2 2>/dev/null || true
        die "could not start PostgreSQL in $dir"
    fi
    echo "$port" >"$dir/port"
    echo "PostgreSQL started: data $dir/data, socket $dir/sock, port $port (owner $user)" >&2
}

stop() {
    [[ -d "$dir" ]] || return 0
    [[ -f "$dir/$MARKER" ]] || die "$dir is not a cluster made by this script: left alone"
    if [[ -f "$dir/data/postmaster.pid" ]]; then
        if ! as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null; then
            # Still up after a minute: its files are about to go, so it goes too.
            local pid
            pid="$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)"
            if [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
                echo "pg_cluster: fast shutdown failed, killing postmaster $pid" >&2
                kill -KILL "$pid" 2>/dev/null || true
            fi
        fi
    fi
    rm -rf -- "$dir"
}

case "$cmd" in
    start) start ;;
    stop) stop ;;
    url) url_of socket ;;
    tcp-url) url_of tcp ;;
    *) usage ;;
esac
