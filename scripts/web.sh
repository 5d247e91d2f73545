#!/usr/bin/env bash
# Builds the browser edition and serves it on this machine:
#   - the modules (web/module) with Debian's emscripten, each bundled by
#     esbuild into one file beside its WebAssembly: build-web/mlstim.mjs
#     and .wasm (the page's full module), mlstim-trial (the jsPsych plugin's
#     drawing), mlstim-row (the plugin's results rows) and mlstim-summary
#     (the closing screen's figure, loaded once a session ends);
#   - the npm packages of web/package-lock.json (npm ci) in web/node_modules;
#   - the site in build-web/site: the page (web/page), the stimulus page
#     (web/designer), the researcher's page of mlstim-serve (web/results),
#     the jsPsych plugin, the modules, the jsPsych files the page loads, and
#     a copy of plans/;
# then serves build-web/site on 127.0.0.1 with Python's web server and
# prints its address on a line of its own.
#
#   scripts/web.sh                 build, then serve (Ctrl+C stops)
#   scripts/web.sh --build-only    build only
#   scripts/web.sh --port 8123     serve on that port (default: 8000, or a free one)
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
port=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build-only) build_only=1 ;;
        --port) port="$2"; shift ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "web.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh

# Built for size (-Oz), the drawing for speed (stimulus/CMakeLists.txt).
# Emscripten's optimiser loads Node modules from Debian's shared folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B build-web/cmake -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS= -DCMAKE_CXX_FLAGS_RELEASE="-Oz -DNDEBUG" -DMLSTIM_WASM_EXCEPTIONS=ON -DMLSTIM_BUILD_WEB=ON \
    -DMLSTIM_BUILD_APP=OFF -DMLSTIM_BUILD_TESTS=OFF -DMLSTIM_BUILD_BENCH=OFF -DMLSTIM_BUILD_BATCH=OFF >/dev/null
cmake --build build-web/cmake --target mlstim-web mlstim-trial mlstim-row mlstim-summary mlstim-plugin-tables
# The plugin's tables, from the C++ library's (web/module/plugin_tables.cpp).
tables=web/jspsych-plugin-mlstim/src/tables.js
node build-web/cmake/web/module/mlstim-plugin-tables.js > "$tables.new"
mv "$tables.new" "$tables"

# npm ci starts from nothing each time: only when the lock file changed.
stamp=web/node_modules/.mlstim-package-lock.json
if ! cmp -s web/package-lock.json "$stamp" 2>/dev/null; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stamp"
fi

# Each module's JavaScript as one minified file, with the SHA-256 it imports
# from npm's @noble/hashes (web/module/sha256_import.js) bundled in: what the
# browser fetches for a module is its .mjs and its .wasm.
for module in mlstim mlstim-trial mlstim-row mlstim-summary; do
    NODE_PATH="$PWD/web/node_modules" esbuild "build-web/cmake/web/module/$module.mjs" \
        --bundle --format=esm --minify --log-level=warning --outfile="build-web/$module.mjs"
    cp "build-web/cmake/web/module/$module.wasm" build-web/
done

site=build-web/site
rm -rf "$site"
mkdir -p "$site/module" "$site/node_modules/@jspsych"
if [ -d web/page ]; then
    cp -r web/page "$site/page"
fi
cp -r web/designer "$site/designer"
cp -r web/results "$site/results"
cp -r web/jspsych-plugin-mlstim "$site/jspsych-plugin-mlstim"
cp build-web/mlstim{,-trial,-row,-summary}.{mjs,wasm} "$site/module/"
cp -r web/node_modules/jspsych "$site/node_modules/"
for plugin in plugin-virtual-chinrest plugin-html-keyboard-response plugin-html-button-response; do
    cp -r "web/node_modules/@jspsych/$plugin" "$site/node_modules/@jspsych/"
done
cp -r plans "$site/plans"
# The address of the site with options opens the session page with them
# (study links and the tests rely on it); without, it links to the session
# page and to the stimulus page (designer/).
cat > "$site/index.html" <<'HTML'
<!DOCTYPE html>
<html lang="ja">
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>mlstim</title>
<script>if (location.search || location.hash) location.replace("page/index.html" + location.search + location.hash);</script>
<main>
<h1>mlstim</h1>
<ul>
<li><a href="page/index.html">セッション</a> (<a href="page/index.html?lang=en" lang="en">session</a>)</li>
<li><a href="designer/">刺激の作図</a> (<a href="designer/?lang=en" lang="en">stimulus window</a>)</li>
</ul>
</main>
</html>
HTML
echo "web.sh: the site is in $site"

if [ "$build_only" -eq 1 ]; then
    exit 0
fi

if [ -z "$port" ]; then
    port=$(python3 - <<'PY'
import socket
for candidate in [8000] + [0]:
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", candidate))
        except OSError:
            continue
        print(s.getsockname()[1])
        break
PY
)
fi
echo "web.sh: serving $site (Ctrl+C stops)"
echo "http://127.0.0.1:$port/"
exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
