#!/usr/bin/env bash
# Times the student CSV import (POST /api/admin/students/import) of N students without
# passwords, so every student gets the default password hashed at the configured cost.
#
#   bench/import_students.sh [path to kavaro] [students, default 3000]
#
# The server runs in a fresh temporary directory on a free loopback port; the cost is the
# built-in student default unless PASSWORD_HASH_MEMORY_KIB / PASSWORD_HASH_ITERATIONS are set.
# Two imports run: the first inserts every student, the second updates them all.
# Target: under 10 s for 3,000 students on a 2-core machine.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-${KAVARO_SERVER:-}}"
if [[ -z "$bin" ]]; then
  for b in "$here"/build*/kavaro; do [[ -x "$b" ]] && bin="$b" && break; done
fi
[[ -x "$bin" ]] || { echo "no kavaro binary; pass its path" >&2; exit 2; }
bin="$(realpath "$bin")"
count="${2:-3000}"

work="$(mktemp -d /tmp/kavaro-import-bench-XXXXXX)"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
admin_pw="bench-admin-$RANDOM$RANDOM"
(
  cd "$work"
  APP_PORT="$port" ADMIN_INITIAL_PASSWORD="$admin_pw" DEFAULT_STUDENT_PASSWORD="bench-siswa" \
    DEFAULT_OFFICER_PASSWORD="bench-pengawas" exec "$bin" 2>server.log
) &
pid=$!
for _ in $(seq 1 100); do
  curl -fs "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done

curl -fs -c "$work/jar" -H 'Content-Type: application/json' \
  -d "{\"username\":\"admin\",\"password\":\"$admin_pw\"}" \
  "http://127.0.0.1:$port/api/auth/login" >/dev/null

{
  echo "NIS,Nama,Kelas,Sesi,Password,Sekolah,Cabang"
  for ((i = 1; i <= count; i++)); do
    printf 'B%06d,Siswa Bench %d,XII IPA %d,Sesi %d,,SMA Bench %d,Kota Semarang\n' \
      "$i" "$i" $((i % 9 + 1)) $((i % 3 + 1)) $((i % 20))
  done
} >"$work/students.csv"

cost="default"
[[ -n "${PASSWORD_HASH_MEMORY_KIB:-}${PASSWORD_HASH_ITERATIONS:-}" ]] &&
  cost="m=${PASSWORD_HASH_MEMORY_KIB:-default} KiB, t=${PASSWORD_HASH_ITERATIONS:-default}"
echo "importing $count students (cost: $cost, $(nproc) cores)"
# Processor time (user + system) of the server so far, in seconds. On a shared machine the
# wall time includes waiting for the cores; processor time / cores is what a quiet machine
# would take for the parallel part.
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$pid/stat"
}
echo "load average at the start: $(cut -d' ' -f1 /proc/loadavg)"
for run in insert update; do
  before="$(server_cpu)"
  out="$(curl -s -b "$work/jar" -H 'Expect:' -H 'Content-Type: text/csv' --data-binary @"$work/students.csv" \
    -w '\n%{time_total}' "http://127.0.0.1:$port/api/admin/students/import")"
  body="$(head -n1 <<<"$out")"
  secs="$(tail -n1 <<<"$out")"
  cpu="$(awk -v a="$before" -v b="$(server_cpu)" 'BEGIN { printf "%.2f", b - a }')"
  echo "$run: ${secs}s wall, ${cpu}s server processor time  $body"
done
