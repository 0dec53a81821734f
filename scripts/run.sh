#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server on port 8080 (APP_PORT) with its
# data (cbt.db, uploads/) in the current working directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVARO_TESTS=OFF >/dev/null
cmake --build "$root/build" --target kavaro -j "$(nproc)"
exec "$root/build/kavaro"
