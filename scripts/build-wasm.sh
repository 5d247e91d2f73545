#!/usr/bin/env bash
# Builds the drawing core and mlstim-render as WebAssembly with Debian's
# emscripten: build-wasm/tools/mlstim-render.js, which Node runs with the same
# options as the native program and which writes real files:
#
#   node --no-experimental-fetch build-wasm/tools/mlstim-render.js --kind outward -o outward.bmp
#
# Nothing else is built: no window, tests or benchmarks, and none of the
# libraries that only batch rendering and the experiment programs need.
set -euo pipefail
cd "$(dirname "$0")/.."

# Emscripten's optimiser loads Node modules from Debian's shared folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMLSTIM_BUILD_APP=OFF -DMLSTIM_BUILD_TESTS=OFF -DMLSTIM_BUILD_BENCH=OFF -DMLSTIM_BUILD_BATCH=OFF >/dev/null
cmake --build build-wasm --target mlstim-render
