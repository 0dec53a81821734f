#!/usr/bin/env bash
# Installs what is missing on Debian 12 (as root) and builds the page assets.
# Usage: scripts/setup.sh [--test | --fuzz]
#   --test also installs what the tests need; --fuzz installs the fuzzing toolchain (clang)
#   and skips the page assets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libsqlite3-dev libpq-dev libsodium-dev libargon2-dev libre2-dev libzip-dev libexpat1-dev libfmt-dev zlib1g-dev libssl-dev
  libxlsxwriter-dev libgtest-dev libgmock-dev)
if [[ "${1:-}" == "--test" ]]; then
  # python3-openpyxl and python3-docx read the .xlsx and .docx downloads back in the API tests;
  # postgresql runs the API tests a second time, on a private throwaway cluster
  # (scripts/pg_cluster.sh); nginx fronts several nodes in bench/run_cluster.sh. Only their
  # binaries are used: where systemd runs, Debian also starts its own "main" cluster and
  # nginx site, which nothing here talks to.
  packages+=(chromium sqlite3 python3-openpyxl python3-docx lintian postgresql nginx)
  # systemd-analyze checks the service unit of the package.
  command -v systemd-analyze >/dev/null || packages+=(systemd)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page assets (Tailwind CSS, icons, fonts, sanitiser), served by the binary itself.
if [[ -f "$root/web/package.json" && "${1:-}" != "--fuzz" ]]; then
  cd "$root/web"
  if [[ ! -d node_modules || package-lock.json -nt node_modules ]]; then
    npm ci --no-audit --no-fund --loglevel=error
    touch node_modules
  fi
  BROWSERSLIST_IGNORE_OLD_DATA=1 npm run --silent build
fi
