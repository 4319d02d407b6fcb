#!/bin/sh
# Configures the suite in a fresh tree with GoogleTest and libvterm out of
# reach (CMake may not look for GTest, pkg-config finds no module), as on a
# machine without the test packages.
#
#   bare_build_test.sh build SOURCE WORK CXX
#       configuring succeeds and says which tests are skipped; the programs,
#       the previewer and mkhost build and run; no test program is built.
#   bare_build_test.sh require SOURCE WORK CXX
#       with DOOR_REQUIRE_TESTS (as make check configures), configuring
#       stops and names the missing packages.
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

env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$work/no-modules" \
    cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DDOOR_REQUIRE_TESTS=$require >"$log" 2>&1
status=$?

if [ "$mode" = require ]; then
    [ $status -ne 0 ] || fail "configuring with DOOR_REQUIRE_TESTS went through without GoogleTest and libvterm"
    grep -q 'The tests need packages that are not installed: libgtest-dev libvterm-dev' "$log" ||
        { cat "$log"; fail "the refusal does not name libgtest-dev and libvterm-dev"; }
    exit 0
fi

[ $status -eq 0 ] || { cat "$log"; fail "configuring failed without the test libraries"; }
grep -q 'Not installed: libgtest-dev libvterm-dev.* The tests that need them are skipped' "$log" ||
    { cat "$log"; fail "configuring did not say that tests are skipped"; }

jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$tree" -j "$jobs" >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log"; fail "building failed without the test libraries"; }

for prog in wishly halloma rotavia showscreen mkhost; do
    [ -x "$tree/bin/$prog" ] || fail "$prog was not built"
done
for prog in wishly halloma rotavia; do
    "$tree/bin/$prog" --help >/dev/null 2>&1 || fail "$prog --help did not end with status 0"
done
tests=$(cd "$tree/bin" && ls | grep '_test$')
[ -z "$tests" ] || fail "test programs were built without their libraries: $tests"
exit 0
