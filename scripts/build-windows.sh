#!/usr/bin/env bash
# Cross-compiles the Windows executable: build-windows/Tavik Caixa.exe, a GUI
# program linked statically, with the page, the icon group and the manifest inside.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-windows}
# The release flags come from the toolchain file each time, not from a cache
# an older toolchain file filled.
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -UCMAKE_CXX_FLAGS_RELEASE -UCMAKE_C_FLAGS_RELEASE \
  -DCMAKE_BUILD_TYPE=Release -DTAVIK_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j2
echo "built: $BUILD_DIR/Tavik Caixa.exe"
