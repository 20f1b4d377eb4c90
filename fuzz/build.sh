#!/bin/sh
# Builds the fuzz targets (fuzz_assemble, fuzz_picture, fuzz_lsp) with clang's libFuzzer and the address and
# undefined-behaviour sanitizers, and the seed corpus from the golden cases and the example.
# Usage: sh fuzz/build.sh [BUILD_DIR]   (default build-fuzz; the normal g++ build is not touched)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-fuzz}
case $build in /*) ;; *) build="$root/$build" ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

CXX=${CXX:-clang++}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
flags="-g -O1 $sanitize"

# The assembler library and the language server's, instrumented for coverage and the sanitizers.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=None -DNES_BUILD_TESTS=OFF \
      -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target tavrik_core tavrik_lsp_core -j "$jobs"

# All link libpng (the PNG pictures of .INCCHR) and zlib, uninstrumented from Debian.
for target in fuzz_assemble fuzz_picture; do
    $CXX -std=c++20 -Wall -Wextra -Wpedantic -Wshadow $flags -fsanitize=fuzzer -I assembler \
         "fuzz/$target.cpp" "$build/assembler/libtavrik_core.a" -lpng -lz -o "$build/$target"
done
$CXX -std=c++20 -Wall -Wextra -Wpedantic -Wshadow $flags -fsanitize=fuzzer -I assembler -I lsp \
     fuzz/fuzz_lsp.cpp "$build/lsp/libtavrik_lsp_core.a" "$build/assembler/libtavrik_core.a" -lpng -lz -o "$build/fuzz_lsp"
$CXX -std=c++20 -Wall -Wextra -O1 fuzz/make_corpus.cpp -o "$build/make_corpus"

# Seeds: every source and PCX picture of the golden cases, the bundled example and its picture.
rm -rf "$build/seeds"
mkdir -p "$build/seeds/fuzz_assemble" "$build/seeds/fuzz_picture" "$build/seeds/fuzz_lsp"
"$build/make_corpus" "$build/seeds/fuzz_assemble" "$build/seeds/fuzz_picture" tests/cases/*.case \
    -- examples/demo.asm examples/nes.inc -- examples/tiles.pcx
# Hand-written seeds that use the target's fixture files; their first byte is the option byte.
cp fuzz/seeds/*.asm "$build/seeds/fuzz_assemble/"
# The picture fixtures of the tests (PNG at every depth, damaged PNG files, PCX twins) and the
# example's PNG picture.
cp tests/pictures/*.png tests/pictures/*.pcx examples/tiles.png "$build/seeds/fuzz_picture/"
# Message sequences of an editor's session; their first byte is the size of the pieces they come in.
cp fuzz/seeds/lsp/* "$build/seeds/fuzz_lsp/"
echo "built $build/fuzz_assemble, $build/fuzz_picture and $build/fuzz_lsp"
