#!/usr/bin/env bash
# Makes docs/session.png, the README's picture of mlstim-session showing the
# first trial of plans/comp-length.csv. Needs no display: the session is
# drawn on Qt's offscreen platform, its files in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMLSTIM_BUILD_TESTS=OFF -DMLSTIM_BUILD_APP=ON -DMLSTIM_BUILD_BENCH=ON -DMLSTIM_SANITIZE=OFF >/dev/null
cmake --build build --target mlstim-session-screenshot
mkdir -p docs
build/session/mlstim-session-screenshot plans/comp-length.csv docs/session.png
echo "wrote docs/session.png"
