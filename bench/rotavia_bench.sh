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
SIZE=65536
bench_tools "$BUILD" rotavia
bench_root rotavia-bench

# The sources: one pool of distinct files, and per destination a source
# directory whose screen 1 is a link into the pool, so that rotavia and cp
# read the very same files.
mkdir -p "$ROOT/POOL" "$ROOT/SRC" "$ROOT/BBS/DISPLAY" "$ROOT/WORK" "$ROOT/CPOUT"
head -c $SIZE /dev/urandom > "$ROOT/seed"
k=1
while [ $k -le "$DESTINATIONS" ]; do
    mkdir "$ROOT/SRC/S$k"
    for ext in BBS ANS RIP; do
        { printf '%08d%s' $k $ext; tail -c $((SIZE - 11)) "$ROOT/seed"; } > "$ROOT/POOL/$k.$ext"
        ln -s "../../POOL/$k.$ext" "$ROOT/SRC/S$k/1.$ext"
    done
    printf '%s\r\n%s\r\n1\r\n' $k "$ROOT/SRC/S$k" > "$ROOT/WORK/$k.CFG"
    k=$((k + 1))
done
printf '%s\r\n%s\r\n' "$ROOT/BBS" "$DESTINATIONS" > "$ROOT/WORK/ROTAVIA.MAS"

cd "$ROOT/WORK"
run_rotavia() { sync; time_ns "$ROTAVIA"; }
run_cp() { sync; time_ns cp "$ROOT"/POOL/* "$ROOT/CPOUT/"; }
empty_both() { rm -f "$ROOT/BBS/DISPLAY/"* "$ROOT/CPOUT/"*; }

# The warm-up, which also checks that rotavia writes what is measured.
run_rotavia > /dev/null
run_cp > /dev/null
[ "$(ls "$ROOT/BBS/DISPLAY" | wc -l)" -eq $((3 * DESTINATIONS)) ] || {
    echo "rotavia did not write all $((3 * DESTINATIONS)) screens" >&2
    exit 1
}
cmp -s "$ROOT/POOL/$DESTINATIONS.RIP" "$ROOT/BBS/DISPLAY/$DESTINATIONS.RIP" || {
    echo "rotavia's copy differs from its source" >&2
    exit 1
}

echo "rotavia benchmark: $DESTINATIONS destinations, 3 flavours of $((SIZE / 1024)) KiB," \
    "$PAIRS pairs, $(fs_type "$ROOT") file system"

# Times PAIRS pairs of case $1 after a pass of each side, running $2
# (untimed) before each pair; prints every pair and the medians against the
# target $3.
time_case() {
    $2; run_rotavia > /dev/null; run_cp > /dev/null
    start_pairs "$ROOT/$1-rotavia" "$ROOT/$1-cp"
    i=0
    while [ $i -lt "$PAIRS" ]; do
        $2
        r=$(run_rotavia); c=$(run_cp)
        add_pair "$ROOT/$1-rotavia" "$ROOT/$1-cp" "$r" "$c"
        show_pair $((i + 1)) "$1 rotavia" "$r" cp "$c"
        i=$((i + 1))
    done
    report_pairs "$ROOT/$1-rotavia" "$ROOT/$1-cp" rotavia cp "$3"
}

echo "  first run, into an empty DISPLAY (emptied before each pair):"
time_case first empty_both 1.5
echo "  later runs, over the screens of the run before:"
time_case later : 1.3
