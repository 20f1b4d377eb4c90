#!/bin/sh
# Builds the sample project of tests/make_project with make and checks that it is built again
# exactly when one of its inputs changes: the dependency files of -dep name every file an image was
# made from. Also: the debug variant differs from the plain image only in the byte -D changes, a
# deleted include does not stop make, and a failed run leaves the image and its dependency file.
# Usage: make_project.sh TAVRIK
set -eu
tavrik=$1
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$root/tests/make_project/." "$work/"
cp "$root/examples/tiles.pcx" "$work/lib/tiles.pcx"
cp "$root/examples/demo.pal" "$work/src/palette.pal"
cd "$work"

passes=0
failures=0
check() { # check DESCRIPTION COMMAND...: counts the command's success or failure
    description=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
    else
        echo "FAILED: $description"
        failures=$((failures + 1))
    fi
}
build() { make -s TAVRIK="$tavrik" >make.out 2>&1 || { cat make.out; return 1; }; }
build_fails() { ! make -s TAVRIK="$tavrik" >make.out 2>&1; }
up_to_date() { make -q TAVRIK="$tavrik"; }
out_of_date() { ! make -q TAVRIK="$tavrik"; }
images_newer_than() { [ game.nes -nt "$1" ] && [ debug.nes -nt "$1" ]; }
same_files() { cmp -s "$1" "$2" && cmp -s "$3" "$4"; }
not_listed() { ! grep -q "$1" game.d && ! grep -q "$1" debug.d; }
# The debug image is the same program with DEBUG = 1: only the operand of "lda #DEBUG", the byte
# after the first of bank 1 (file offset 16 + 8192 + 1, counted from 1 by cmp), differs.
only_debug_byte_differs() { [ "$(cmp -l game.nes debug.nes || true)" = "$(printf '%5d %3o %3o' 8210 0 1)" ]; }

inputs="src/game.asm src/hw.inc lib/macros.inc src/screen.inc src/palette.pal lib/tiles.pcx"
# Times set without waiting: the inputs at an old time, the images and dependency files a year
# later; a touched input a year later still: newer than the images, older than a new build.
settle() {
    touch -d '2001-01-01 00:00' $inputs lib/unused.inc Makefile
    touch -d '2002-01-01 00:00' game.nes debug.nes game.d debug.d
}
changed() { touch -d '2003-01-01 00:00' "$@"; }

check "first build" build
{
    printf 'game.nes: %s\n' "$inputs"
    for f in $inputs; do printf '\n%s:\n' "$f"; done
} >expected.d
sed 's/^game.nes:/debug.nes:/' expected.d >expected-debug.d
check "game.d lists every input as opened, each with an empty rule" cmp -s game.d expected.d
check "debug.d lists the same inputs for debug.nes" cmp -s debug.d expected-debug.d
check "the debug image differs only where -D says" only_debug_byte_differs
settle
check "nothing to do after the build" up_to_date

for f in $inputs; do
    settle
    changed "$f"
    check "$f changed: out of date" out_of_date
    check "$f changed: built again" build
    check "$f changed: both images are new" images_newer_than "$f"
    check "$f changed: up to date afterwards" up_to_date
done

settle
changed lib/unused.inc Makefile
check "a file no image was made from changes nothing" up_to_date

# An include dropped from the source and deleted: make takes it as changed instead of stopping with
# "No rule to make target", and the new dependency files no longer name it.
sed -i '/screen.inc/d; s/SCREEN_ON/%0001_1110/; s/sta <debug_flag/nop/' src/game.asm
rm src/screen.inc
inputs="src/game.asm src/hw.inc lib/macros.inc src/palette.pal lib/tiles.pcx"
settle
changed src/game.asm
check "a deleted include: built again without an error" build
check "a deleted include: no longer listed" not_listed screen.inc

# A run with errors writes neither an image nor a dependency file; make builds again next time.
cp game.nes old.nes
cp game.d old.d
printf '        .include "gone.inc"\n' >>src/game.asm
settle
changed src/game.asm
check "a broken source fails the build" build_fails
check "after the error the image and its dependency file are as they were" same_files game.nes old.nes game.d old.d
check "after the error make still builds again" out_of_date

echo "make_project: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
