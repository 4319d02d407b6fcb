#!/bin/sh
# wishly against cat on the same user file.
#
#   sh bench/wishly_bench.sh BUILD_DIR [RECORDS] [PAIRS]
#
# Builds a host tree with a user file of RECORDS (default 100000) records,
# a few of them born today, and times `wishly` (output to /dev/null) and
# `cat USERS.DAT > /dev/null` pair by pair after a warm-up, so that both
# read the file from the same page cache under the same load. Prints the
# median of each, the median of the per-pair ratios wishly / cat (target:
# at most 1.2), and the peak resident size of wishly for RECORDS and for a
# tenth as many records, which should be about the same.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: wishly_bench.sh BUILD_DIR [RECORDS] [PAIRS]}
RECORDS=${2:-100000}
PAIRS=${3:-11}
bench_tools "$BUILD" wishly mkhost
bench_root wishly-bench
wishly_host "$RECORDS"
SMALL=$ROOT/SMALL.DAT
"$MKHOST" users "$SMALL" --count $((RECORDS / 10)) --match-every $((MATCH_EVERY / 10 + 1))

# Both run from the same directory as children of the same helper.
cd "$ROOT/WORK"
run_wishly() { time_ns "$WISHLY"; }
run_cat() { time_ns cat "$USERS"; }

# Warm-up: the file into the page cache, the programs into memory.
clear_cards; run_wishly > /dev/null; run_cat > /dev/null
clear_cards; run_wishly > /dev/null; run_cat > /dev/null

# Times PAIRS pairs on the USERS.DAT in place; prints the medians.
time_pairs() {
    start_pairs "$ROOT/wishly" "$ROOT/cat"
    i=0
    while [ $i -lt "$PAIRS" ]; do
        clear_cards
        w=$(run_wishly)
        c=$(run_cat)
        add_pair "$ROOT/wishly" "$ROOT/cat" "$w" "$c"
        i=$((i + 1))
    done
    CARDS=$(ls "$ROOT/BBS/DISPLAY" | wc -l)
    echo "  $((CARDS / 3)) cards per run:"
    report_pairs "$ROOT/wishly" "$ROOT/cat" wishly cat 1.2
}

echo "wishly benchmark: $RECORDS records ($(($(wc -c < "$USERS") / 1048576)) MiB), $PAIRS pairs," \
    "output to /dev/null, $(fs_type "$ROOT") file system"
time_pairs
# The same scan without a birthday: what the cards themselves cost.
cp "$USERS" "$ROOT/LARGE.DAT"
"$MKHOST" users "$USERS" --count "$RECORDS"
run_cat > /dev/null; run_wishly > /dev/null
time_pairs

# Peak resident size, as the kernel reports it when wishly is waited for.
peak_of() {
    cp "$1" "$USERS"
    clear_cards
    peak_kib "$WISHLY"
}

BIG_KB=$(peak_of "$ROOT/LARGE.DAT")
SMALL_KB=$(peak_of "$SMALL")
echo "  peak resident size: $BIG_KB KiB for $RECORDS records, $SMALL_KB KiB for $((RECORDS / 10)) records"
