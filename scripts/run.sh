#!/usr/bin/env bash
# Sets up what is missing, builds mlstim and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMLSTIM_BUILD_TESTS=OFF -DMLSTIM_BUILD_APP=ON -DMLSTIM_BUILD_BENCH=ON -DMLSTIM_SANITIZE=OFF >/dev/null
cmake --build build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
mlstim: the window needs a display, and none is set (DISPLAY is empty).
Start it from a desktop session, or under a virtual X server:
    xvfb-run -a -s '-screen 0 1280x800x24' ./scripts/run.sh
Without any display, build/tools/mlstim-render draws the same stimuli to BMP files
(see README.md).
MSG
    exit 1
fi
exec build/app/mlstim
