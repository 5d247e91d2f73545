#!/usr/bin/env bash
# Makes docs/web.png, the README's picture of the browser edition: the first
# trial of plans/comp-length.csv on the session page in Debian's headless
# Chromium. Builds the module and installs the npm packages first
# (scripts/web.sh --build-only), then serves the site from the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/web.sh --build-only
mkdir -p docs
node web/tests/session-screenshot.mjs docs/web.png
echo "wrote docs/web.png"
