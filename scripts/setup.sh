#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing mlstim need,
# and only when one is missing; with everything present it takes a moment.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libbenchmark-dev
    qt6-base-dev qt6-charts-dev qt6-svg-dev fonts-ipafont-gothic
    libqt6opengl6-dev # Qt Charts' CMake package needs Qt OpenGL's; Debian 12's qt6-charts-dev omits it
    libfccp-dev libcli11-dev nlohmann-json3-dev libpng-dev libssl-dev libmpfr-dev
    libboost-math-dev libeigen3-dev libfmt-dev
    libcpp-httplib-dev # mlstim-serve's HTTP and HTTPS
    php-cli # runs web/receiver/save.php in the browser tests
    libzip-dev # the researcher's zip downloads (serve/zip_archive.cpp)
    python3 emscripten nodejs
    esbuild # bundles the browser edition's modules (scripts/web.sh)
    chromium # the browser edition's tests (web/tests), driven by puppeteer-core
    xvfb xauth
)

# npm comes with the machine's Node.js where that is NodeSource's build, with
# which Debian's npm package would conflict: it is added only when missing.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
