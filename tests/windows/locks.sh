#!/bin/sh
# The lock between runs across machines: a run that holds the lock of
# DISPLAY, and a second run that starts meanwhile on the same tree and
# must wait for it, then give up when its wait (shortened for the test by
# DOOR_TEST_LOCK_WAIT_MS) is over, leaving the screens as they are. The
# holder and the second run are of different "machines": two wine servers
# (two prefixes, which share no named object), the POSIX build beside the
# Windows build, and the Windows build beside the POSIX build. The holder
# is held deterministically: lock_holder.exe keeps the lock until a file
# appears, and a POSIX run is stopped at its first write by the stop shim
# (held_run), while it holds the lock.
#
#   locks.sh POSIX_BIN WINDOWS_BIN WORK SECOND_PREFIX
#
# Needs WINE (the loader) and a set-up WINEPREFIX in the environment
# (check.sh); SECOND_PREFIX is made here when it is missing.
set -u
posix_bin=$1 windows_bin=$2 work=$3 second_prefix=$4
: "${WINE:?the wine loader}"
first_prefix=$WINEPREFIX
wait_ms=600
failures=0

rm -rf "$work"
mkdir -p "$work"

crlf() { printf '%s\r\n' "$@"; }

windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

fail() {
    failures=$((failures + 1))
    echo "FAIL $*"
}

if [ ! -f "$second_prefix/system.reg" ]; then
    echo "== a second wine prefix in $second_prefix"
    WINEPREFIX=$second_prefix timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
fi

# A host tree for halloma: caller 17, whose 17.BBS waits.
make_tree() {
    r=$1
    mkdir -p "$r/c/BBS/DISPLAY" "$r/c/BBS/NODE1" "$r/c/BBS/MWORK" "$r/run"
    crlf 'C:\BBS' 'C:\BBS\NODE1' 'F' >"$r/run/HALLOMA.CFG"
    crlf 'C:\BBS' 'F' >"$r/run/WISHLY.CFG"
    crlf '17' 'JOHN DOE' >"$r/c/BBS/NODE1/KESTRO.SYS"
    crlf 'WAITING' >"$r/c/BBS/DISPLAY/17.BBS"
    "$posix_bin/mkhost" users "$r/c/BBS/MWORK/USERS.DAT" "ADA=today"
}

# second_run SIDE TREE PREFIX: halloma of that side (posix or windows,
# under the wine server of PREFIX) in TREE, with the short wait; its
# status, output and the milliseconds it took go into TREE/second.*.
second_run() {
    side=$1 r=$2 prefix=$3
    start=$(now_ms)
    if [ "$side" = posix ]; then
        (cd "$r/run" && env LC_ALL=C NO_COLOR=1 DOS_DRIVE_C="$r/c" \
            DOOR_TEST_LOCK_WAIT_MS=$wait_ms "$posix_bin/halloma" >"$r/second.out" 2>&1)
    else
        (cd "$r/run" && env LC_ALL=C NO_COLOR=1 DOS_DRIVE_C="$(windows_path "$r/c")" \
            DOOR_TEST_LOCK_WAIT_MS=$wait_ms WINEPREFIX="$prefix" \
            timeout 120 "$WINE" "$windows_bin/halloma.exe" >"$r/second.out" 2>&1)
    fi
    echo $? >"$r/second.status"
    echo $(($(now_ms) - start)) >"$r/second.ms"
}

# expect_refused CASE TREE: the second run waited its whole wait, then
# ended with status 1 and each flavour named, and wrote nothing.
expect_refused() {
    name=$1 r=$2 before=$failures
    status=$(cat "$r/second.status") ms=$(cat "$r/second.ms")
    [ "$status" = 1 ] || fail "$name: the second run ended with status $status"
    [ "$ms" -ge "$wait_ms" ] || fail "$name: the second run took $ms ms, less than its wait"
    grep -q 'Could Not Write C:\\BBS\\DISPLAY\\17.BBS: Another Run Held The Lock For 30' \
        "$r/second.out" || fail "$name: the second run did not name 17.BBS as locked"
    [ "$(cat "$r/c/BBS/DISPLAY/17.BBS")" = "$(crlf WAITING)" ] ||
        fail "$name: the second run wrote 17.BBS"
    [ ! -e "$r/c/BBS/DISPLAY/17.ANS" ] || fail "$name: the second run made 17.ANS"
    [ "$failures" -gt "$before" ] || echo "ok   $name (the second run waited $ms ms, then refused)"
}

# hold_in_windows TREE PREFIX: lock_holder.exe under the wine server of
# PREFIX takes DISPLAY's lock and keeps it until TREE/RELEASE appears;
# returns once it holds it.
hold_in_windows() {
    r=$1 prefix=$2
    (WINEPREFIX=$prefix timeout 120 "$WINE" "$windows_bin/lock_holder.exe" --files \
        "$(windows_path "$r/c/BBS/DISPLAY")" "$(windows_path "$r/HELD")" \
        "$(windows_path "$r/RELEASE")" 20000 >/dev/null 2>&1; echo $? >"$r/holder.status") &
    for _ in $(seq 6000); do
        [ -e "$r/HELD" ] || [ -e "$r/holder.status" ] && break
        sleep 0.01
    done
    [ -e "$r/HELD" ] || fail "lock_holder.exe never held the lock ($(cat "$r/holder.status" 2>/dev/null))"
}

let_go() {
    r=$1
    touch "$r/RELEASE"
    for _ in $(seq 6000); do
        [ -e "$r/holder.status" ] && break
        sleep 0.01
    done
}

# The lock is free again: a run of the side that waited welcomes 17.
expect_free_after() {
    name=$1 side=$2 r=$3 prefix=$4 before=$failures
    second_run "$side" "$r" "$prefix"
    [ "$(cat "$r/second.status")" = 0 ] || fail "$name: once the lock was free, the run ended with $(cat "$r/second.status")"
    grep -q 'Creating Welcome File For JOHN DOE' "$r/second.out" && [ -s "$r/c/BBS/DISPLAY/17.ANS" ] ||
        fail "$name: once the lock was free, no welcome was written"
    [ "$failures" -gt "$before" ] || echo "ok   $name (once the lock was free, the run welcomed the caller)"
}

echo "== the lock between runs across machines"

# Two Windows nodes: two wine servers share no mutex, only the file's lock.
r=$work/windows-windows
make_tree "$r"
hold_in_windows "$r" "$first_prefix"
second_run windows "$r" "$second_prefix"
expect_refused "Windows holds, Windows under another wine server waits" "$r"
let_go "$r"
expect_free_after "Windows then Windows" windows "$r" "$second_prefix"

# A Windows node holds, a Linux node waits.
r=$work/windows-posix
make_tree "$r"
hold_in_windows "$r" "$first_prefix"
second_run posix "$r" ""
expect_refused "Windows holds, POSIX waits" "$r"
let_go "$r"
expect_free_after "Windows then POSIX" posix "$r" ""

# A Linux node holds (wishly stopped before its first card's write, while
# it holds DISPLAY's lock), a Windows node waits meanwhile.
r=$work/posix-windows
make_tree "$r"
if [ -x "$posix_bin/held_run" ]; then
    cat >"$r/second.sh" <<EOS
start=\$((\$(date +%s%N) / 1000000))
cd "$r/run" && env LC_ALL=C NO_COLOR=1 DOS_DRIVE_C='$(windows_path "$r/c")' \\
    DOOR_TEST_LOCK_WAIT_MS=$wait_ms WINEPREFIX='$first_prefix' \\
    timeout 120 '$WINE' '$windows_bin/halloma.exe' >"$r/second.out" 2>&1
echo \$? >"$r/second.status"
echo \$((\$(date +%s%N) / 1000000 - start)) >"$r/second.ms"
EOS
    (cd "$r/run" && env DOS_DRIVE_C="$r/c" DOOR_STOP_AT=write:1 "$posix_bin/held_run" \
        --action "sh '$r/second.sh'" -- "$posix_bin/wishly" >"$r/first.out" 2>&1
    echo $? >"$r/first.status")
    [ "$(cat "$r/first.status")" = 0 ] || fail "POSIX holds: wishly ended with $(cat "$r/first.status")"
    expect_refused "POSIX holds, Windows waits" "$r"
    expect_free_after "POSIX then Windows" windows "$r" "$first_prefix"
else
    echo "skip POSIX holds, Windows waits: no held_run in $posix_bin (the tests were not built)"
fi

[ "$failures" -eq 0 ]
