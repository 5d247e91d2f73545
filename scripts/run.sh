#!/usr/bin/env bash
# Sets up what is missing, builds mlstim and renders the default test and
# comparison stimuli to out/ with mlstim-render.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMLSTIM_BUILD_TESTS=OFF >/dev/null
cmake --build build

mkdir -p out
build/tools/mlstim-render -o out/test-stimulus.bmp --comparison-output out/comparison-stimulus.bmp
echo "mlstim: wrote the default stimuli to $(pwd)/out/test-stimulus.bmp and $(pwd)/out/comparison-stimulus.bmp"
