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
# at most 1.5), and the peak resident size of wishly for RECORDS and for a
# tenth as many records, which should be about the same.

set -eu

BUILD=${1:?usage: wishly_bench.sh BUILD_DIR [RECORDS] [PAIRS]}
RECORDS=${2:-100000}
PAIRS=${3:-11}
WISHLY=$(cd "$BUILD/bin" && pwd)/wishly
MKHOST=$(cd "$BUILD/bin" && pwd)/mkhost
for tool in "$WISHLY" "$MKHOST"; do
    [ -x "$tool" ] || { echo "wishly_bench: $tool is not built" >&2; exit 1; }
done

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/wishly-bench.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT INT TERM

# Drive C: is the temporary root; the host lives in C:\BBS and the sysop
# runs wishly from C:\WORK.
DOS_DRIVE_C=$ROOT
export DOS_DRIVE_C
unset NO_COLOR CLICOLOR_FORCE || true
mkdir -p "$ROOT/BBS/MWORK" "$ROOT/BBS/DISPLAY" "$ROOT/WORK"
printf 'C:\\BBS\r\nF\r\n' > "$ROOT/WORK/WISHLY.CFG"
USERS=$ROOT/BBS/MWORK/USERS.DAT
SMALL=$ROOT/SMALL.DAT
MATCH_EVERY=$((RECORDS / 5))
[ "$MATCH_EVERY" -ge 1 ] || MATCH_EVERY=1
"$MKHOST" users "$USERS" --count "$RECORDS" --match-every "$MATCH_EVERY"
"$MKHOST" users "$SMALL" --count $((RECORDS / 10)) --match-every $((MATCH_EVERY / 10 + 1))

now_ns() { date +%s%N; }

clear_cards() { rm -f "$ROOT/BBS/DISPLAY/"*; }

# Both run from the same directory as plain children of this shell.
cd "$ROOT/WORK"
run_wishly() { "$WISHLY" > /dev/null; }

run_cat() { cat "$USERS" > /dev/null; }

# Nanoseconds one command takes, the clock's own cost included.
time_ns() {
    t0=$(now_ns)
    "$@"
    t1=$(now_ns)
    echo $((t1 - t0))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Warm-up: the file into the page cache, the programs into memory.
clear_cards; run_wishly; run_cat; clear_cards; run_wishly; run_cat

# What the clock itself costs, taken off every time below.
: > "$ROOT/clock"
i=0
while [ $i -lt 21 ]; do
    time_ns true >> "$ROOT/clock"
    i=$((i + 1))
done
CLOCK=$(median < "$ROOT/clock")

# Times PAIRS pairs on the USERS.DAT in place; prints the medians.
time_pairs() {
    : > "$ROOT/wishly"; : > "$ROOT/cat"; : > "$ROOT/ratio"; : > "$ROOT/raw"
    i=0
    while [ $i -lt "$PAIRS" ]; do
        clear_cards
        w=$(( $(time_ns run_wishly) - CLOCK ))
        c=$(( $(time_ns run_cat) - CLOCK ))
        echo "$w" >> "$ROOT/wishly"
        echo "$c" >> "$ROOT/cat"
        awk -v w="$w" -v c="$c" 'BEGIN { printf "%.4f\n", w / c }' >> "$ROOT/ratio"
        awk -v w="$w" -v c="$c" -v k="$CLOCK" 'BEGIN { printf "%.4f\n", (w + k) / (c + k) }' >> "$ROOT/raw"
        i=$((i + 1))
    done
    CARDS=$(ls "$ROOT/BBS/DISPLAY" | wc -l)
    echo "  $((CARDS / 3)) cards per run:"
    echo "    wishly median:           $(ms "$(median < "$ROOT/wishly")")"
    echo "    cat median:              $(ms "$(median < "$ROOT/cat")")"
    echo "    median ratio wishly/cat: $(median < "$ROOT/ratio")  (target: at most 1.5)"
    echo "    with the clock cost left in: $(median < "$ROOT/raw")"
}

ms() { awk -v n="$1" 'BEGIN { printf "%.2f ms", n / 1e6 }'; }

echo "wishly benchmark: $RECORDS records ($(($(wc -c < "$USERS") / 1048576)) MiB), $PAIRS pairs"
echo "  clock cost taken off every time: $(ms "$CLOCK")"
time_pairs
# The same scan without a birthday: what the cards themselves cost.
cp "$USERS" "$ROOT/LARGE.DAT"
"$MKHOST" users "$USERS" --count "$RECORDS"
run_cat; run_wishly
time_pairs

# Peak resident size: /usr/bin/time -v where it exists, else the kernel's
# high-water mark (VmHWM), polled from /proc while wishly runs.
peak_kb() {
    cp "$1" "$USERS"
    clear_cards
    if [ -x /usr/bin/time ] && /usr/bin/time -v true > /dev/null 2>&1; then
        /usr/bin/time -v "$WISHLY" 2>&1 > /dev/null |
            awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
    else
        ("$WISHLY" > /dev/null & pid=$!
         hwm=0
         while kill -0 "$pid" 2> /dev/null; do
             v=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
             [ -n "$v" ] && hwm=$v
         done
         echo "$hwm")
    fi
}

BIG_KB=$(peak_kb "$ROOT/LARGE.DAT")
SMALL_KB=$(peak_kb "$SMALL")
echo "  peak resident size: $BIG_KB KiB for $RECORDS records, $SMALL_KB KiB for $((RECORDS / 10)) records"
