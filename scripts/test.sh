#!/usr/bin/env bash
# Installs what is missing, then runs every test: formatting and lint, the
# shell's unit and integration tests (plain and with sanitizers), the page's
# logic tests and its browser tests.
# Tests that start the shell take the fixed port one at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }

# A fresh machine gets what the tests need, as the run command does;
# on a ready one this only checks.
step "dependencies"
scripts/install-deps.sh

step "format (clang-format)"
files=$(git ls-files 'shell/*.cpp' 'shell/*.h' 'bench/*.cpp' 'tools/*.cpp' 2>/dev/null || true)
if [ -n "$files" ]; then clang-format --dry-run --Werror $files; fi

step "lint (eslint)"
npx --no-install eslint --no-error-on-unmatched-pattern page tools bench

step "build"
BUILD_DIR=build scripts/build.sh

step "shell tests"
ctest --test-dir build --output-on-failure --timeout 900

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  step "shell tests with address and undefined-behaviour sanitizers"
  BUILD_DIR=build-asan BUILD_TYPE=Debug CMAKE_ARGS="-DTAVIK_SANITIZE=ON" scripts/build.sh
  ctest --test-dir build-asan --output-on-failure --timeout 900
fi

step "fuzzing: a few seconds of each harness (libFuzzer, address and undefined-behaviour sanitizers)"
cmake -S shell/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j2
for alvo in pedido config pagina; do
  mkdir -p "build-fuzz/corpus-$alvo"
  if ! "build-fuzz/fuzz_$alvo" -max_total_time=5 -max_len=4096 -artifact_prefix=build-fuzz/ \
    "build-fuzz/corpus-$alvo" >"build-fuzz/fuzz_$alvo.log" 2>&1; then
    tail -40 "build-fuzz/fuzz_$alvo.log"
    exit 1
  fi
  echo "fuzz_$alvo: $(grep '^Done' "build-fuzz/fuzz_$alvo.log")"
done

step "page and tool logic tests"
mapfile -t logic < <(find page tools -path '*/node_modules' -prune -o -name '*.test.mjs' -print | grep -v '/browser/' | sort)
if [ ${#logic[@]} -gt 0 ]; then node --test "${logic[@]}"; fi

step "browser tests (headless Chromium against the real shell)"
mapfile -t browser < <(find page -path '*/browser/*.test.mjs' | sort)
if [ ${#browser[@]} -gt 0 ]; then node --test --test-concurrency=1 "${browser[@]}"; fi

step "Windows executable (mingw-w64): smoke test, the shop's paths end to end, the installer and uninstaller, and printing through the spooler under Wine"
scripts/build-windows.sh
# One Wine prefix for all: its first start is most of the smoke test's time.
# The last file sends the spooler's RAW path through Wine's spooler to a
# cupsd of the test's own.
wine_raiz=$(mktemp -d)
trap 'rm -rf "$wine_raiz"' EXIT
shell/tests/isolado.sh env TAVIK_EXE_WINDOWS="build-windows/Tavik Caixa.exe" \
  TAVIK_WINE_PREFIXO="$wine_raiz/prefixo" \
  node --test --test-concurrency=1 shell/tests/wine_smoke.test.mjs shell/tests/wine_e2e.test.mjs \
  shell/tests/wine_instalador.test.mjs shell/tests/wine_impressao.test.mjs

echo
echo "all tests passed"
