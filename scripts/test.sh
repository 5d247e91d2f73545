#!/usr/bin/env bash
# Sets up what is missing, builds mlstim with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (the window's tests on Qt's
# offscreen platform, so no display is needed), then the browser edition's
# tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMLSTIM_SANITIZE=ON -DMLSTIM_BUILD_TESTS=ON -DMLSTIM_BUILD_APP=ON -DMLSTIM_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
# The WebAssembly renderer, which the wasm_identical test compares with this
# build's file for file.
scripts/build-wasm.sh

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks inside third-party system libraries only (tests/lsan.supp names them);
# any leak of ours still fails.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The browser edition's tests in Debian's headless Chromium (web/tests): the
# module and the npm packages first, then every web/tests/*.test.mjs.
scripts/web.sh --build-only
node web/tests/run.mjs
