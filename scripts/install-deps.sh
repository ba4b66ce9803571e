#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to a working build, run and test of the
# register. Idempotent and quiet: run it as often as you like.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build clang-format git
  libboost-dev rapidjson-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libgtest-dev googletest
  chromium fonts-dejavu-core iproute2 procps
  qpdf poppler-utils fonts-urw-base35 unzip
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64
  xvfb xdotool
  cups-daemon cups-client
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Page tests, linter and browser driver, pinned by package-lock.json.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
echo "dependencies ready"
