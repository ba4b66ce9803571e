#!/usr/bin/env bash
# Builds the register and starts it from its installed place, as a shop would.
# The script copies the fresh build over the installed executable itself, so
# the shell finds itself installed and starts as the register (no installer
# questions, no shortcuts); it serves http://127.0.0.1:47231/ and opens the
# app window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
base="${LOCALAPPDATA:-${XDG_CONFIG_HOME:-$HOME/.config}}/Tavik Caixa"
if [ -n "${LOCALAPPDATA:-}" ]; then base="$LOCALAPPDATA/Tavik Caixa"; fi
mkdir -p "$base"
cp build/tavik-caixa "$base/Tavik Caixa"
echo "register: http://127.0.0.1:47231/ through its app window only  (base folder: $base)"
exec "$base/Tavik Caixa"
