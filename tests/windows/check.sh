#!/bin/sh
# make check-windows: builds the Windows tree (with the door layer's
# Windows tests) and the POSIX programs, starts one wine prefix for the
# whole run, runs the Windows unit tests under wine, compares every
# Windows program with its POSIX build on the sample trees (compare.sh),
# holds the lock between runs across machines (locks.sh: a second wine
# prefix, and the POSIX build beside the Windows one), and checks the
# Windows archive (dist_test.sh).
#
#   check.sh POSIX_BUILD WINDOWS_BUILD
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
posix=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
windows=$(mkdir -p "${2:-build-windows}" && cd "${2:-build-windows}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$src" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDOOR_WINDOWS_TESTS=ON >/dev/null
cmake --build "$windows" -j "$jobs"
cmake -S "$src" -B "$posix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$posix" -j "$jobs" --target wishly halloma rotavia showscreen kestro-users mkhost
# held_run stops a POSIX run at a chosen call for the tests of the lock
# across machines; it is there where the test libraries are.
cmake --build "$posix" -j "$jobs" --target held_run stop_shim >/dev/null 2>&1 || true

# Debian's wine64 has its loader in /usr/lib/wine; the wine package puts
# wine64 or wine on the PATH.
WINE=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x "$WINE" ] || { echo "check.sh: no wine loader (install wine64)" >&2; exit 1; }
export WINE
export WINEPREFIX="$windows/wine"
export WINEDEBUG=-all
# No Mono or Gecko installer, which would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== a wine prefix in $WINEPREFIX"
    timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
fi
# The prefixes' servers end by themselves a few seconds after the last run.
trap 'timeout 60 "$WINESERVER" -w || true; WINEPREFIX="$windows/wine2" timeout 60 "$WINESERVER" -w || true' EXIT

echo "== the door layer's Windows tests, under wine"
status=0
timeout 600 "$WINE" "$windows/bin/door_windows_test.exe" --gtest_brief=1 || status=1

echo "== the Windows programs against the POSIX ones"
sh "$src/tests/windows/compare.sh" "$posix/bin" "$windows/bin" "$windows/compare" || status=1

# The Windows build has no pictures: --png and --sheet are refused with
# status 2, and nothing is written.
echo "== the Windows previewer refuses pictures"
pictures="$windows/pictures"
rm -rf "$pictures" && mkdir -p "$pictures"
printf 'art\r\n' >"$pictures/A.ANS"
for option in --png --sheet; do
    code=0
    (cd "$pictures" && timeout 120 "$WINE" "$windows/bin/showscreen.exe" "$option=A.PNG" A.ANS \
        >out.txt 2>err.txt) || code=$?
    if [ "$code" = 2 ] && [ ! -e "$pictures/A.PNG" ] &&
        grep -q -- "$option is not available" "$pictures/err.txt"; then
        echo "ok   showscreen $option refused"
    else
        echo "FAIL showscreen $option: status $code, $(cat "$pictures/err.txt")"
        status=1
    fi
done

sh "$src/tests/windows/locks.sh" "$posix/bin" "$windows/bin" "$windows/locks" "$windows/wine2" ||
    status=1

echo "== the Windows archive (make windows-dist), its files and its programs under wine"
sh "$src/tests/windows/dist_test.sh" "$src" "$windows" || status=1
exit $status
