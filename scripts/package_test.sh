#!/usr/bin/env bash
# Builds the Debian package from a build directory and checks it: its control data and
# contents, lintian without errors, systemd-analyze verify on the unit, and the packaged
# binary started with the packaged settings in a throwaway state directory until
# /api/health answers.
#
#   scripts/package_test.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-test: CI packages the test build it has just made, so this
# compiles nothing more. For a package to install, see scripts/package.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kavaro-package.XXXXXX")
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cmake --build "$build" --target kavaro kavaro_package_docs >/dev/null
rm -f "$build"/kavaro_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/kavaro_*_amd64.deb)
[[ ${#debs[@]} == 1 && -f "${debs[0]}" ]] || fail "expected one kavaro_<version>_amd64.deb in $build"
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# Runtime libraries only, and the ones the server cannot start without.
depends=$(dpkg-deb --field "$deb" Depends)
if grep -Eq '(^|, )[a-z0-9.+-]+-dev( |,|$)' <<<"$depends"; then
  fail "Depends names a -dev package: $depends"
fi
for need in adduser libsqlite3-0 libsodium23 libssl3 libzip4 libboost-json1.81.0; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/default/kavaro ||
  fail "/etc/default/kavaro is not a conffile"

echo "== lintian"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
[[ $lintian_status == 0 ]] || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
echo "== systemd-analyze verify kavaro.service"
# The unit names /usr/sbin/kavaro, which is only in the unpacked tree here.
sed "s|^ExecStart=/usr/sbin/kavaro|ExecStart=$work/root/usr/sbin/kavaro|" \
  "$work/root/lib/systemd/system/kavaro.service" >"$work/kavaro.service"
man=yes
command -v man >/dev/null || man=no
MANPATH="$work/root/usr/share/man" systemd-analyze verify --man="$man" "$work/kavaro.service" ||
  fail "systemd-analyze verify found problems in the unit"

echo "== the packaged server with the packaged settings"
port=""
for p in $(seq 18300 18399); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[[ -n "$port" ]] || fail "no free port in 18300-18399"
mkdir "$work/state"
(
  cd "$work/state"
  set -a
  # shellcheck disable=SC1091
  . "$work/root/etc/default/kavaro"
  set +a
  APP_PORT=$port exec "$work/root/usr/sbin/kavaro"
) 2>"$work/server.log" &
server_pid=$!
health() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf 'GET /api/health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' >&3
  cat <&3
  exec 3<&-
}
answer=""
for _ in $(seq 300); do
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; fail "the server exited"; }
  answer=$(health 2>/dev/null) && [[ "$answer" == "HTTP/1.1 200"* ]] && break
  sleep 0.2
done
[[ "$answer" == "HTTP/1.1 200"* && "$answer" == *'"database":"healthy"'* ]] ||
  { cat "$work/server.log" >&2; fail "/api/health did not answer 200 healthy"; }
echo "/api/health: ${answer##*$'\r\n\r\n'}"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[[ $status == 0 ]] || { cat "$work/server.log" >&2; fail "the server exited with $status after SIGTERM"; }
# The first administrator password reaches the installer through the log, once.
[[ $(grep -c "ADMIN_INITIAL_PASSWORD is not set" "$work/server.log") == 1 ]] ||
  { cat "$work/server.log" >&2; fail "the generated admin password was not logged once"; }
echo "package test passed: $(basename "$deb")"
