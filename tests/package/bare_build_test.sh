#!/bin/sh
# Configures the suite in a fresh tree with GoogleTest, libvterm and libpng
# out of reach (CMake may not look for GTest or PNG, pkg-config finds no
# module), as on a machine without the test packages.
#
#   bare_build_test.sh build SOURCE WORK CXX
#       configuring succeeds and says which tests are skipped; the programs,
#       the previewer and mkhost build and run; no test program is built;
#       the previewer refuses --png, which needs libpng.
#   bare_build_test.sh require SOURCE WORK CXX
#       with DOOR_REQUIRE_TESTS (as make check configures), configuring
#       stops and names the missing packages.
#   bare_build_test.sh off SOURCE WORK CXX
#       with the test packages in reach, a plain configure (as a packager
#       configures): BUILD_TESTING is off, the programs build, and no test
#       program.
set -u
mode=$1 src=$2 work=$3 cxx=$4

fail() {
    echo "FAIL: $*"
    exit 1
}

rm -rf "$work"
mkdir -p "$work/no-modules"
tree=$work/tree
log=$work/configure.log
require=OFF
[ "$mode" = require ] && require=ON

if [ "$mode" = off ]; then
    cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" >"$log" 2>&1
else
    env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$work/no-modules" \
        cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
        -DBUILD_TESTING=ON -DDOOR_REQUIRE_TESTS=$require >"$log" 2>&1
fi
status=$?

if [ "$mode" = require ]; then
    [ $status -ne 0 ] || fail "configuring with DOOR_REQUIRE_TESTS went through without GoogleTest and libvterm"
    grep -q 'The tests need packages that are not installed: libgtest-dev libvterm-dev' "$log" ||
        { cat "$log"; fail "the refusal does not name libgtest-dev and libvterm-dev"; }
    exit 0
fi

[ $status -eq 0 ] || { cat "$log"; fail "configuring failed ($mode)"; }
[ "$mode" = off ] ||
    grep -q 'Not installed: libgtest-dev libvterm-dev.* The tests that need them are skipped' "$log" ||
    { cat "$log"; fail "configuring did not say that tests are skipped"; }

jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$tree" -j "$jobs" >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log"; fail "building failed ($mode)"; }

for prog in wishly halloma rotavia showscreen kestro-users mkhost; do
    [ -x "$tree/bin/$prog" ] || fail "$prog was not built"
done
for prog in wishly halloma rotavia kestro-users; do
    "$tree/bin/$prog" --help >/dev/null 2>&1 || fail "$prog --help did not end with status 0"
done
tests=$(cd "$tree/bin" && ls | grep '_test$')
[ -z "$tests" ] || fail "test programs were built ($mode): $tests"
if [ "$mode" = build ]; then
    printf 'text\r\n' >"$work/S.BBS"
    "$tree/bin/showscreen" --png="$work/s.png" "$work/S.BBS" >/dev/null 2>"$work/png.err"
    status=$?
    [ $status -eq 2 ] || fail "showscreen --png without libpng ended with status $status, not 2"
    grep -q 'built without libpng' "$work/png.err" || { cat "$work/png.err"; fail "the refusal of --png does not say why"; }
    [ ! -e "$work/s.png" ] || fail "showscreen --png without libpng wrote a picture"
fi
exit 0
