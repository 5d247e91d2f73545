#!/usr/bin/env bash
# Makes docs/window.png, the README's picture of the window as it starts.
# Needs no display: the window is drawn on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMLSTIM_BUILD_TESTS=OFF -DMLSTIM_BUILD_APP=ON -DMLSTIM_BUILD_BENCH=ON -DMLSTIM_SANITIZE=OFF >/dev/null
cmake --build build
mkdir -p docs
build/app/mlstim-screenshot docs/window.png
echo "wrote docs/window.png"
