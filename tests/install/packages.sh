#!/bin/sh
# packages.sh BUILD-DIR VERSION: makes the Debian packages from the build, checks them with
# lintian, unpacks them into a scratch root and runs the programs from there: their versions,
# help and manual pages (rendered by install.ManPageRenders), the simulator serving the demo plant
# that comes with it and tessan3-cli finding that plant.
set -eu
build=$1 version=$2
scratch=$(mktemp -d)
sim=""
trap '[ -z "$sim" ] || kill "$sim" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.txt" 2>&1 ||
    { cat "$scratch/cpack.txt"; fail "cpack"; }
arch=$(dpkg --print-architecture)
debs=""
for p in libnli3 libnli-dev tessan3 tessan3-cli tessan3-tools tessan3-sim; do
    deb="$scratch/packages/${p}_${version}_$arch.deb"
    [ -f "$deb" ] || fail "no package $p (made: $(ls "$scratch/packages"))"
    debs="$debs $deb"
done

# No error and no warning that is not overridden with its reason in the package.
# shellcheck disable=SC2086
lintian --fail-on error,warning --tag-display-limit 0 $debs >"$scratch/lintian.txt" 2>&1 ||
    { cat "$scratch/lintian.txt"; fail "lintian"; }
grep -E '^[EW]:' "$scratch/lintian.txt" && fail "lintian reported the lines above"

# What the packages depend on: the library of this very version, and what shlibdeps found.
for p in tessan3 tessan3-cli tessan3-tools libnli-dev; do
    dpkg-deb -f "$scratch/packages/${p}_${version}_$arch.deb" Depends | grep -q "libnli3 (= $version)" ||
        fail "$p does not depend on libnli3 $version"
done
dpkg-deb -f "$scratch/packages/tessan3_${version}_$arch.deb" Depends | grep -q libqt6widgets6 ||
    fail "tessan3 does not depend on Qt's widgets library"
dpkg-deb -f "$scratch/packages/libnli3_${version}_$arch.deb" Depends | grep -q libc6 ||
    fail "libnli3 does not depend on libc6"

root="$scratch/root"
for deb in $debs; do dpkg-deb -x "$deb" "$root"; done
export LD_LIBRARY_PATH
LD_LIBRARY_PATH=$(dirname "$(find "$root/usr/lib" -name 'libnli.so.3' | head -n 1)")
bin="$root/usr/bin"
for program in tessan3 tessan3-cli tessan3-sim tessan3-mkimage tessan3-flash tessan3-pack; do
    [ -x "$bin/$program" ] || fail "$program is not installed"
    [ "$("$bin/$program" --version)" = "$program $version" ] || fail "$program --version"
    "$bin/$program" --help >"$scratch/help.txt" 2>&1 || fail "$program --help"
    grep -q "$program" "$scratch/help.txt" || fail "$program --help does not name it"
    page=$(find "$root/usr/share/man/man1" -name "$program.1.gz")
    [ -n "$page" ] || fail "$program has no manual page"
done

# The simulator serves its demo plant; the terminal front end finds all of it.
"$bin/tessan3-sim" --plant "$root/usr/share/tessan3-sim/plant-demo.json" >"$scratch/sim.txt" 2>&1 &
sim=$!
i=0
until grep -q '^export NLI_BROADCAST_ADDRESS=' "$scratch/sim.txt"; do
    i=$((i + 1))
    [ $i -le 100 ] || { cat "$scratch/sim.txt"; fail "the simulator did not start"; }
    sleep 0.1
done
eval "$(grep '^export NLI_BROADCAST_ADDRESS=' "$scratch/sim.txt")"
"$bin/tessan3-cli" --no-settings --images "$root/usr/share/tessan3-sim/demo-images" scan \
    --format csv >"$scratch/scan.txt" || { cat "$scratch/scan.txt"; fail "tessan3-cli scan"; }
modules=$(($(wc -l <"$scratch/scan.txt") - 1))
[ "$modules" -eq 12 ] || { cat "$scratch/scan.txt"; fail "scan found $modules modules, not 12"; }
grep -q '^00 E0 62 20 00 01,\*,' "$scratch/scan.txt" ||
    { cat "$scratch/scan.txt"; fail "the outdated module is not flagged against the demo images"; }
echo "6 packages: lintian clean, programs run from the unpacked root, $modules modules found"
