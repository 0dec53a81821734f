#!/usr/bin/env bash
# Installs what is missing, builds with address and undefined-behaviour sanitizers, and
# runs every test: unit and API tests under CTest, the same again on a private PostgreSQL
# cluster, a short run of each fuzz target, then the browser tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --test
build="$root/build-test"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVARO_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The first pass runs on SQLite whatever the caller's environment says.
unset KAVARO_TEST_DATABASE_URL
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)

# Once more on PostgreSQL, in a private cluster stopped on every way out: the API suite and
# the database layer's unit tests use it; the other unit tests just run again (half a minute).
pg_dir="$(mktemp -d "${TMPDIR:-/tmp}/kavaro-pg.XXXXXX")"
trap '"$root/scripts/pg_cluster.sh" stop "$pg_dir"' EXIT
"$root/scripts/pg_cluster.sh" start "$pg_dir"
echo "== API tests on PostgreSQL (and the unit tests) =="
pg_started=$SECONDS
(cd "$build" && KAVARO_TEST_DATABASE_URL="$("$root/scripts/pg_cluster.sh" url "$pg_dir")" \
  ctest --output-on-failure -j "$(nproc)" --timeout 300)
echo "API and unit tests on PostgreSQL: $((SECONDS - pg_started)) s"
"$root/scripts/pg_cluster.sh" stop "$pg_dir"
trap - EXIT

# The Debian package of this build: lintian, the unit, and the packaged server starting.
"$root/scripts/package_test.sh" "$build"

# A short run of every fuzz target (scripts/fuzz.sh installs clang and builds them).
"$root/scripts/fuzz.sh" --smoke

if [[ -f "$root/tests/e2e/package.json" ]]; then
  cd "$root/tests/e2e"
  if [[ ! -d node_modules || package-lock.json -nt node_modules ]]; then
    npm ci --no-audit --no-fund --loglevel=error
    touch node_modules
  fi
  # One file at a time: each starts its own server and browser on two cores.
  KAVARO_BINARY="$build/kavaro" node --test --test-concurrency=1 ./*.test.mjs
fi
