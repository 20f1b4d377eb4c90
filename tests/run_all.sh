#!/bin/sh
# Installs what the tests need (on Debian, as root), then builds and runs every test twice: in a plain
# build and in a build with the address and undefined-behaviour sanitizers.
set -eu
cd "$(dirname "$0")/.."

packages="cmake g++ make python3 libgtest-dev libpng-dev qt6-base-dev libgl-dev xvfb xauth nlohmann-json3-dev neovim nodejs npm"
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    missing=""
    for p in $packages; do
        # npm may come with another build of nodejs than Debian's: then it is there without its package.
        if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
        dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNES_REQUIRE_PAL=ON -DNES_REQUIRE_LSP=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Distinct exit codes keep a sanitizer report from passing for an expected exit status.
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:exitcode=87"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DNES_SANITIZE=ON -DNES_REQUIRE_PAL=ON -DNES_REQUIRE_LSP=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
