#!/bin/sh
# A light check of a build tree, as a package build runs it: each program
# names the suite's version, and the demo's run (demo/demo.sh) writes a
# birthday card, a welcome and a rotated screen into its sample host tree.
#   smoke_test.sh BUILDTREE WORK
set -u
tree=$(cd "$1" && pwd) work=$2
src=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAIL: $*"
    exit 1
}

version=$(sed -n 's/^project(kestro_doors VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
for prog in wishly halloma rotavia showscreen kestro-users; do
    "$tree/bin/$prog" --version | grep -qx "Kestro door utilities $version" ||
        fail "$prog --version does not name the suite's version $version"
done
rm -rf "$work"
mkdir -p "$work"
cp -r "$tree/bin" "$work/bin"
sh "$src/demo/demo.sh" "$work" >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; fail "the demo's run failed"; }
display=$work/demo/c/BBS/DISPLAY
for screen in 2.BBS 3.BBS LOGON.BBS; do
    [ -s "$display/$screen" ] || { cat "$work/demo.log"; fail "the demo's run wrote no $screen"; }
done
grep -q 'Logon screen number' "$display/LOGON.BBS" || fail "LOGON.BBS is no rotated screen"
exit 0
