#!/usr/bin/env bash
# Builds the browser edition's site and mlstim-serve, then serves the study:
#   scripts/serve.sh [OPTIONS]     the options go to mlstim-serve (see --help):
#                                  --plans DIR, --results DIR, --bind ADDRESS,
#                                  --port N, --tls-cert FILE --tls-key FILE,
#                                  --assign-ids, --lang en
# It prints the participants' link and the researcher's page, each on a line
# of its own; Ctrl+C stops it. Relative folders are taken from the
# repository's folder: results/ by default.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/web.sh --build-only
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMLSTIM_BUILD_TESTS=OFF -DMLSTIM_BUILD_APP=ON -DMLSTIM_BUILD_BENCH=ON -DMLSTIM_SANITIZE=OFF >/dev/null
cmake --build build --target mlstim-serve mlstim-analyze
exec build/serve/mlstim-serve --site build-web/site "$@"
