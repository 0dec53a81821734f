#!/usr/bin/env bash
# Installs what is missing, builds the server (Release) and the Debian package to install
# on a school server: build/kavaro_<version>_amd64.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVARO_TESTS=OFF \
  "${launcher[@]}" >/dev/null
rm -f "$root"/build/kavaro_*.deb
cmake --build "$root/build" -j "$(nproc)" --target package >/dev/null
ls "$root"/build/kavaro_*_amd64.deb
