#!/bin/sh
# wishly against its floor and against cat on the same user file.
#
#   sh bench/wishly_bench.sh BUILD_DIR [RECORDS] [PAIRS]
#
# For each size of RECORDS (default "100000 1000000") it builds a host tree
# whose user file holds that many records and times, pair by pair after a
# warm-up, with the output to /dev/null:
#
#   wishly   the program, from a DISPLAY emptied before each run
#   floor    bench/wishly_floor: the same reads of the user file, the same
#            comparison of each birth date, the same appends of the card's
#            bytes to the same screens and the same console bytes, and
#            nothing else
#   rules    bench/wishly_floor -r: the same work keeping the README's
#            rules in the fewest calls (screens whole or absent, names found
#            regardless of case, no link followed, the lock of DISPLAY, the
#            checks of a screen's end)
#   cat      `cat USERS.DAT`
#
# in three cases: one user in 365 born today (273 cards at 100,000 records,
# 2,739 at 1,000,000), five users born today, and none. The order of the
# sides turns round from one pair to the next. Prints the median of each
# side and of the per-pair ratios wishly / floor, wishly / rules and
# wishly / cat with their range, and the peak resident size of wishly and
# of the floors.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: wishly_bench.sh BUILD_DIR [RECORDS] [PAIRS]}
SIZES=${2:-100000 1000000}
PAIRS=${3:-11}
bench_tools "$BUILD" wishly mkhost
build_floor "$BUILD" wishly_floor
bench_root wishly-bench

# Both run from the same directory as children of the same helper.
DISPLAY=$ROOT/BBS/DISPLAY
# Every timed run starts after a sync, so that none pays for writing back
# the screens the one before left.
run_wishly() { clear_cards; sync; (cd "$ROOT/WORK" && time_peak "$WISHLY"); }
run_floor() {
    clear_cards; sync
    (cd "$ROOT/WORK" && time_peak "$WISHLY_FLOOR" "$USERS" "$ROOT/CARD" "$DISPLAY" -c "$ROOT/console")
}
run_rules() {
    clear_cards; sync
    (cd "$ROOT/WORK" && time_peak "$WISHLY_FLOOR" -r "$USERS" "$ROOT/CARD" "$DISPLAY" -c "$ROOT/console")
}
run_cat() { sync; time_peak cat "$USERS"; }

# The bytes the floor writes: wishly's console output taken to a file, and
# the card of the first user born today as wishly wrote it into new screens
# (the built-in card, the same for every user).
take_wishly_output() {
    clear_cards
    (cd "$ROOT/WORK" && "$PTYRUN" -o "$ROOT/console" "$WISHLY" > /dev/null)
    first=$(ls "$DISPLAY" | sed -n 's/\.BBS$//p' | sort -n | head -n 1)
    for ext in BBS ANS RIP; do
        if [ -n "$first" ]; then cp "$DISPLAY/$first.$ext" "$ROOT/CARD.$ext"; fi
    done
}

# Times PAIRS pairs of the three sides on the USERS.DAT in place, after a
# check that the floor writes what wishly writes; prints the medians.
time_case() {
    label=$1 cat_target=$2
    take_wishly_output
    CARDS=$(($(ls "$DISPLAY" | wc -l) / 3))
    cp -r "$DISPLAY" "$ROOT/WISHLY_SCREENS"
    run_floor > /dev/null
    diff -r -x kestro-doors.lock "$DISPLAY" "$ROOT/WISHLY_SCREENS" > /dev/null || {
        echo "wishly_bench: the floor did not write the screens wishly writes" >&2
        exit 1
    }
    run_rules > /dev/null
    diff -r -x kestro-doors.lock "$DISPLAY" "$ROOT/WISHLY_SCREENS" > /dev/null || {
        echo "wishly_bench: the rule-keeping floor did not write the screens wishly writes" >&2
        exit 1
    }
    rm -rf "$ROOT/WISHLY_SCREENS"
    run_wishly > /dev/null; run_floor > /dev/null; run_rules > /dev/null; run_cat > /dev/null
    start_pairs "$ROOT/wishly" "$ROOT/floor"
    start_pairs "$ROOT/wishly" "$ROOT/rules"
    start_pairs "$ROOT/wishly" "$ROOT/cat"
    : > "$ROOT/wishly.kib"; : > "$ROOT/floor.kib"; : > "$ROOT/rules.kib"
    i=1
    while [ $i -le "$PAIRS" ]; do
        set -- $(run_sides $i run_wishly run_floor run_rules run_cat)
        add_pair "$ROOT/wishly" "$ROOT/floor" "$1" "$3"
        add_pair "$ROOT/wishly" "$ROOT/rules" "$1" "$5"
        ratio "$1" "$7" >> "$ROOT/wishly-cat.ratio"
        echo "$7" >> "$ROOT/cat.ns"
        echo "$2" >> "$ROOT/wishly.kib"; echo "$4" >> "$ROOT/floor.kib"; echo "$6" >> "$ROOT/rules.kib"
        i=$((i + 1))
    done
    echo "  $label: $CARDS cards per run:"
    report_pairs "$ROOT/wishly" "$ROOT/floor" wishly floor 1.2
    report_ratio "$ROOT/wishly" "$ROOT/rules" wishly "rule-keeping floor" 1.15
    printf '    %-28s %s\n' "cat median:" "$(ms "$(median "$ROOT/cat.ns")")"
    printf '    %-28s %s  (%s)\n' "median ratio wishly/cat:" \
        "$(median_range "$ROOT/wishly-cat.ratio")" "$cat_target"
    printf '    %-28s wishly %s KiB, floor %s KiB, rule-keeping floor %s KiB  (target: at most 4096 KiB)\n' \
        "peak resident size:" "$(largest "$ROOT/wishly.kib")" "$(largest "$ROOT/floor.kib")" \
        "$(largest "$ROOT/rules.kib")"
}

for RECORDS in $SIZES; do
    mkdir -p "$ROOT/BBS/MWORK" "$DISPLAY" "$ROOT/WORK"
    printf 'C:\\BBS\r\nF\r\n' > "$ROOT/WORK/WISHLY.CFG"
    USERS=$ROOT/BBS/MWORK/USERS.DAT
    "$MKHOST" users "$USERS" --count "$RECORDS" --match-every 365
    echo "wishly benchmark: $RECORDS records ($(($(wc -c < "$USERS") / 1048576)) MiB), $PAIRS pairs," \
        "output to /dev/null, $(fs_type "$ROOT") file system"
    settle_tree
    time_case "one user in 365 born today" "no target"
    "$MKHOST" users "$USERS" --count "$RECORDS" --match-every $((RECORDS / 5))
    time_case "five users born today" "target: at most 1.2"
    "$MKHOST" users "$USERS" --count "$RECORDS"
    time_case "no user born today" "target: at most 1.2"
    rm -f "$USERS"
done
