#!/bin/sh
# The peak memory of wishly catching up a month: `wishly --catch-up` over a
# user file of RECORDS records, 31 days after its last run.
#
#   sh bench/catchup_bench.sh BUILD_DIR [RECORDS] [RUNS]
#
# A host tree C:\BBS whose user file holds RECORDS (default 1000000)
# generated users, born on the days of the year in turn (about one in 336
# on each day), run from C:\WORK with the built-in card. A first run with
# --catch-up on 1 December 2026 cards that day and leaves its WISHLY.DAY;
# then, RUNS (default 3) times, from DISPLAY and WISHLY.DAY as that first
# run left them, a run with --catch-up on 1 January 2027 cards the 31 days
# in between, each once, from one scan of the user file. (The days are set
# by DOOR_TEST_TODAY, the setting the tests set the date by.) Prints the
# cards each run wrote, the median time, and the largest peak resident size
# of those runs against the README's bound of 4 MB.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: catchup_bench.sh BUILD_DIR [RECORDS] [RUNS]}
RECORDS=${2:-1000000}
RUNS=${3:-3}
bench_tools "$BUILD" wishly mkhost
bench_root catchup-bench
DISPLAY=$ROOT/BBS/DISPLAY
mkdir -p "$ROOT/BBS/MWORK" "$DISPLAY" "$ROOT/WORK"
printf 'C:\\BBS\r\nF\r\n' > "$ROOT/WORK/WISHLY.CFG"
"$MKHOST" users "$ROOT/BBS/MWORK/USERS.DAT" --count "$RECORDS"
settle_tree

catch_up() {
    (cd "$ROOT/WORK" && DOOR_TEST_TODAY=$1 "$PTYRUN" -o /dev/null "$WISHLY" --catch-up -q)
}

# The first run, and what it left: the state every measured run starts from.
catch_up 2026-12-01 > /dev/null
[ -s "$ROOT/WORK/WISHLY.DAY" ] || {
    echo "catchup_bench: the first run left no WISHLY.DAY" >&2
    exit 1
}
FIRST=$(ls "$DISPLAY" | grep -vcx kestro-doors.lock || true)
cp "$ROOT/WORK/WISHLY.DAY" "$ROOT/WISHLY.DAY.FIRST"

reset_host() {
    rm -rf "$DISPLAY"
    mkdir "$DISPLAY"
    cp "$ROOT/WISHLY.DAY.FIRST" "$ROOT/WORK/WISHLY.DAY"
    catch_up 2026-12-01 > /dev/null # the first day's cards, carded already: nothing written
    sync
}

: > "$ROOT/catchup.ns"
: > "$ROOT/catchup.kib"
i=1
while [ $i -le "$RUNS" ]; do
    reset_host
    set -- $(catch_up 2027-01-01 | awk '{ print $1, $3 }')
    echo "$1" >> "$ROOT/catchup.ns"
    echo "$2" >> "$ROOT/catchup.kib"
    CARDS=$(($(ls "$DISPLAY" | wc -l) / 3))
    printf '    run %d: %s, peak %s KiB, %d cards\n' $i "$(ms "$1")" "$2" "$CARDS"
    i=$((i + 1))
done

echo "catch-up benchmark: wishly --catch-up over $RECORDS records, 31 days after its last run" \
    "($FIRST screens from the first day), $RUNS runs, $(fs_type "$ROOT") file system"
printf '    %-28s %s cards\n' "cards a run:" "$CARDS"
printf '    %-28s %s\n' "median time:" "$(ms "$(median "$ROOT/catchup.ns")")"
printf '    %-28s %s KiB  (target: at most 4096 KiB)\n' "peak resident size:" \
    "$(largest "$ROOT/catchup.kib")"
