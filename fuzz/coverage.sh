#!/bin/sh
# Measures the source coverage that a corpus reaches: builds both targets with clang's coverage
# mapping (no sanitizers), runs every input of the seeds, the grown corpus and the kept corpus once,
# and prints llvm-cov's report per file of the assembler.
# Usage: sh fuzz/coverage.sh [BUILD_DIR]   (the directory of fuzz/build.sh and fuzz/run.sh)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-fuzz}
case $build in /*) ;; *) build="$root/$build" ;; esac
out="$build/coverage"
rm -rf "$out"
mkdir -p "$out"

CXX=${CXX:-clang++}
flags="-std=c++20 -O1 -g -fprofile-instr-generate -fcoverage-mapping -fsanitize=fuzzer -I assembler"
sources=$(find assembler -name '*.cpp' ! -name main.cpp | sort)
$CXX $flags fuzz/fuzz_assemble.cpp $sources -lpng -lz -o "$out/fuzz_assemble"
$CXX $flags fuzz/fuzz_picture.cpp $sources -lpng -lz -o "$out/fuzz_picture"

for target in fuzz_assemble fuzz_picture; do
    dirs=""
    for dir in "$build/seeds/$target" "$build/corpus/$target" "$root/fuzz/corpus/$target"; do
        [ -d "$dir" ] && dirs="$dirs $dir"
    done
    LLVM_PROFILE_FILE="$out/$target-%p.profraw" "$out/$target" -runs=0 $dirs >"$out/$target.log" 2>&1
    llvm-profdata merge -sparse "$out"/$target-*.profraw -o "$out/$target.profdata"
    echo "== $target"
    if [ $target = fuzz_picture ]; then files="assembler/graphics/pcx.cpp assembler/graphics/png.cpp"; else files=$sources; fi
    llvm-cov report "$out/$target" -instr-profile="$out/$target.profdata" $files
done
