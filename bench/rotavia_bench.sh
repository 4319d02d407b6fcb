#!/bin/sh
# rotavia against cp: DESTINATIONS (default 1000) destinations whose sources
# have all three flavours of 64 KiB each, replaced in one run, timed pair by
# pair against one cp of the same 3 * DESTINATIONS source files into one
# directory.
#
#   sh bench/rotavia_bench.sh BUILD_DIR [DESTINATIONS] [PAIRS]
#
# Two cases, each after a warm-up:
#
#   first run   DISPLAY and cp's directory are emptied before every pair, so
#               both create every file (target: at most 1.5)
#   later runs  the screens of the run before are there, so both replace
#               files that exist (the sysop's everyday case; target: at
#               most 1.3)
#
# Prints each pair, the median of each side and of the per-pair ratios
# rotavia / cp. Every timed run starts after a sync, so that neither side
# pays for writing back what the other left.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: rotavia_bench.sh BUILD_DIR [DESTINATIONS] [PAIRS]}
DESTINATIONS=${2:-1000}
PAIRS=${3:-7}
ROTAVIA=$(cd "$BUILD" && pwd)/bin/rotavia
SIZE=65536

[ -x "$ROTAVIA" ] || { echo "no rotavia in $BUILD/bin" >&2; exit 1; }
build_ptyrun "$BUILD"

TMP=$(mktemp -d "${TMPDIR:-/tmp}/rotavia-bench.XXXXXX")
trap 'rm -rf "$TMP"' EXIT INT TERM

# The sources: one pool of distinct files, and per destination a source
# directory whose screen 1 is a link into the pool, so that rotavia and cp
# read the very same files.
mkdir -p "$TMP/POOL" "$TMP/SRC" "$TMP/BBS/DISPLAY" "$TMP/WORK" "$TMP/CPOUT"
head -c $SIZE /dev/urandom > "$TMP/seed"
k=1
while [ $k -le "$DESTINATIONS" ]; do
    mkdir "$TMP/SRC/S$k"
    for ext in BBS ANS RIP; do
        { printf '%08d%s' $k $ext; tail -c $((SIZE - 11)) "$TMP/seed"; } > "$TMP/POOL/$k.$ext"
        ln -s "../../POOL/$k.$ext" "$TMP/SRC/S$k/1.$ext"
    done
    printf '%s\r\n%s\r\n1\r\n' $k "$TMP/SRC/S$k" > "$TMP/WORK/$k.CFG"
    k=$((k + 1))
done
printf '%s\r\n%s\r\n' "$TMP/BBS" "$DESTINATIONS" > "$TMP/WORK/ROTAVIA.MAS"

cd "$TMP/WORK"
run_rotavia() { sync; time_ns "$ROTAVIA"; }
run_cp() { sync; time_ns cp "$TMP"/POOL/* "$TMP/CPOUT/"; }
empty_both() { rm -f "$TMP/BBS/DISPLAY/"* "$TMP/CPOUT/"*; }

# The warm-up, which also checks that rotavia writes what is measured.
run_rotavia > /dev/null
run_cp > /dev/null
[ "$(ls "$TMP/BBS/DISPLAY" | wc -l)" -eq $((3 * DESTINATIONS)) ] || {
    echo "rotavia did not write all $((3 * DESTINATIONS)) screens" >&2
    exit 1
}
cmp -s "$TMP/POOL/$DESTINATIONS.RIP" "$TMP/BBS/DISPLAY/$DESTINATIONS.RIP" || {
    echo "rotavia's copy differs from its source" >&2
    exit 1
}

echo "rotavia benchmark: $DESTINATIONS destinations, 3 flavours of $((SIZE / 1024)) KiB," \
    "$PAIRS pairs, $(fs_type "$TMP") file system"

# First runs: nothing there on either side.
empty_both; run_rotavia > /dev/null; run_cp > /dev/null
start_pairs "$TMP/first-rotavia" "$TMP/first-cp"
i=0
while [ $i -lt "$PAIRS" ]; do
    empty_both
    r=$(run_rotavia); c=$(run_cp)
    add_pair "$TMP/first-rotavia" "$TMP/first-cp" "$r" "$c"
    show_pair $((i + 1)) "first rotavia" "$r" cp "$c"
    i=$((i + 1))
done
echo "  first run, into an empty DISPLAY:"
report_pairs "$TMP/first-rotavia" "$TMP/first-cp" rotavia cp 1.5

# Later runs: every file is there from the run before.
run_rotavia > /dev/null; run_cp > /dev/null
start_pairs "$TMP/later-rotavia" "$TMP/later-cp"
i=0
while [ $i -lt "$PAIRS" ]; do
    r=$(run_rotavia); c=$(run_cp)
    add_pair "$TMP/later-rotavia" "$TMP/later-cp" "$r" "$c"
    show_pair $((i + 1)) "later rotavia" "$r" cp "$c"
    i=$((i + 1))
done
echo "  later runs, over the screens of the run before:"
report_pairs "$TMP/later-rotavia" "$TMP/later-cp" rotavia cp 1.3
