#!/bin/sh
# check_package.sh - builds the Debian package, lets lintian check it (an error fails), then installs
# it beside Debian's own pal package and removes it again, checking that both programs stay whole.
# Needs root and apt-get (CI runs it); BUILD_DIR is the build folder to package (default: build).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "check_package.sh: needs root and apt-get" >&2
    exit 1
fi
apt_install() {
    DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "$@"
}
missing=""
for p in lintian dpkg-dev; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    apt-get update
    apt_install $missing
fi

cmake -S . -B "$build" -DNES_REQUIRE_PAL=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f "$build"/nes-kit_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/nes-kit_*.deb)
echo "package: $deb"
lintian --fail-on error "$deb"
echo "lintian: no errors"

# Beside Debian's pal: both own their files, and removing ours leaves theirs.
had_pal=1
if ! dpkg -s pal >/dev/null 2>&1; then
    had_pal=0
    apt-get update
    apt_install pal
fi
apt_install "./$deb"
test "$(dpkg -S /usr/bin/pal | cut -d: -f1)" = pal
test "$(dpkg -S /usr/bin/nes-pal | cut -d: -f1)" = nes-kit
QT_QPA_PLATFORM=offscreen nes-pal --version | grep -q "pal 2.0"
tavrik -? | grep -q "Tavrik Assembler"
for page in tavrik nes-pal; do
    gzip -t "/usr/share/man/man1/$page.1.gz"
done
grep -q '^Exec=nes-pal %f$' /usr/share/applications/nes-pal.desktop
pal -h >/dev/null 2>&1 || pal --version >/dev/null
dpkg -r nes-kit
test ! -e /usr/bin/nes-pal && test ! -e /usr/bin/tavrik && test ! -e /usr/share/doc/nes-kit
test -x /usr/bin/pal
if [ "$had_pal" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y pal >/dev/null
fi
echo "package check: installed and removed beside Debian's pal"
