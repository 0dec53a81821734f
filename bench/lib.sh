# Pieces the load-run scripts share (sourced by run_load.sh and run_cluster.sh).

# Builds the load generator, and the server unless another binary is used, in Release.
# Arguments: the source root, the build directory, the other server binary or "".
build_load_tools() {
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVARO_BENCH=ON \
        -DKAVARO_TESTS=OFF >/dev/null
    local targets=(kavaro_loadgen)
    [[ -n "$3" ]] || targets+=(kavaro)
    cmake --build "$2" -j2 --target "${targets[@]}"
}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The first port from $1 to $2 that nothing listens on.
first_free_port() {
    local p
    for p in $(seq "$1" "$2"); do
        port_taken "$p" || { echo "$p"; return 0; }
    done
    echo "no free port in $1-$2" >&2
    return 1
}

random_secret() { head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20; }

# Running and not a zombie (a restarted server is nobody's child in these scripts).
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    local state
    state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)"
    [[ -n "$state" && "$state" != Z ]]
}

# True when the server on this loopback port answers GET /api/health with 200.
healthy() {
    (
        exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        printf 'GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
        IFS= read -r -t 5 line <&3 || exit 1
        [[ "$line" == *" 200 "* ]]
    ) 2>/dev/null
}

# Waits up to 60 s for healthy.
wait_healthy() {
    local _
    for _ in $(seq 600); do
        healthy "$1" && return 0
        sleep 0.1
    done
    return 1
}
