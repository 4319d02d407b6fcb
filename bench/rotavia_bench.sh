#!/bin/sh
# rotavia against cp: 1,000 destinations whose sources have all three
# flavours of 64 KiB each, replaced in one run, timed pair by pair against
# one cp of the same 3,000 source files into one directory.
#
#   sh bench/rotavia_bench.sh BUILD_DIR [PAIRS]
#
# Prints the time of each pair and the median ratio rotavia/cp. Both sides
# replace files that exist already (the sysop's everyday case); the first,
# untimed, pass creates them.

set -eu

BUILD=${1:?usage: rotavia_bench.sh BUILD_DIR [PAIRS]}
PAIRS=${2:-7}
ROTAVIA=$(cd "$BUILD" && pwd)/bin/rotavia
DESTINATIONS=1000
SIZE=65536

[ -x "$ROTAVIA" ] || { echo "no rotavia in $BUILD/bin" >&2; exit 1; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/rotavia-bench.XXXXXX")
trap 'rm -rf "$TMP"' EXIT INT TERM

# The sources: one pool of distinct files, and per destination a source
# directory whose screen 1 is a link into the pool, so that rotavia and cp
# read the very same files.
mkdir -p "$TMP/POOL" "$TMP/SRC" "$TMP/BBS/DISPLAY" "$TMP/WORK" "$TMP/CPOUT"
head -c $SIZE /dev/urandom > "$TMP/seed"
k=1
while [ $k -le $DESTINATIONS ]; do
    mkdir "$TMP/SRC/S$k"
    for ext in BBS ANS RIP; do
        { printf '%08d%s' $k $ext; tail -c $((SIZE - 11)) "$TMP/seed"; } > "$TMP/POOL/$k.$ext"
        ln -s "../../POOL/$k.$ext" "$TMP/SRC/S$k/1.$ext"
    done
    printf '%s\r\n%s\r\n1\r\n' $k "$TMP/SRC/S$k" > "$TMP/WORK/$k.CFG"
    k=$((k + 1))
done
printf '%s\r\n%s\r\n' "$TMP/BBS" $DESTINATIONS > "$TMP/WORK/ROTAVIA.MAS"

now_ns() { date +%s%N; }

run_rotavia() { (cd "$TMP/WORK" && "$ROTAVIA" > /dev/null); }
run_cp() { cp "$TMP"/POOL/* "$TMP/CPOUT/"; }

# The untimed pass that creates every destination file on both sides.
run_rotavia
run_cp
[ "$(ls "$TMP/BBS/DISPLAY" | wc -l)" -eq $((3 * DESTINATIONS)) ] || {
    echo "rotavia did not write all $((3 * DESTINATIONS)) screens" >&2
    exit 1
}
cmp -s "$TMP/POOL/$DESTINATIONS.RIP" "$TMP/BBS/DISPLAY/$DESTINATIONS.RIP" || {
    echo "rotavia's copy differs from its source" >&2
    exit 1
}

ratios=""
i=1
while [ $i -le "$PAIRS" ]; do
    t0=$(now_ns); run_rotavia; t1=$(now_ns)
    run_cp; t2=$(now_ns)
    r=$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.3f", a / b }')
    printf 'pair %d: rotavia %6.1f ms  cp %6.1f ms  ratio %s\n' $i \
        "$(awk -v n=$((t1 - t0)) 'BEGIN { print n / 1e6 }')" \
        "$(awk -v n=$((t2 - t1)) 'BEGIN { print n / 1e6 }')" "$r"
    ratios="$ratios $r"
    i=$((i + 1))
done

median=$(printf '%s\n' $ratios | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "rotavia/cp median ratio over $PAIRS pairs: $median (target: at most 1.5)"
