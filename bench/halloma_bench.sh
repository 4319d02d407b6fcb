#!/bin/sh
# halloma against its floor, over many runs: what a welcome costs, start-up
# included.
#
#   sh bench/halloma_bench.sh BUILD_DIR [RUNS] [PAIRS]
#
# A host tree C:\BBS with one caller in its drop file and the built-in
# welcome.
# Each side is RUNS (default 1000) runs one after the other, timed as one
# by bench/ptyrun, with the output to /dev/null, from the caller's screens
# removed before each side:
#
#   halloma        the program
#   floor          bench/halloma_floor, linked with the shared C library:
#                  the same reads of HALLOMA.CFG and KESTRO.SYS, the
#                  same three appends of the welcome's bytes and the same
#                  console bytes (both taken from a run of halloma), and
#                  nothing else
#   static floor   the same program linked with -static, as halloma is
#                  where the C library has a static form
#   static rules   the static floor with -r: the same work keeping the
#                  README's rules in the fewest calls (regular files, no
#                  link followed, names regardless of case, the lock of
#                  DISPLAY, screens whole or absent)
#
# halloma is compared like for like: where the C library has no static
# form, halloma is linked with the shared one, and so are the floors that
# stand in for the static ones. The order of the sides turns round from
# one pair to the next. Prints the median of each side and of the per-pair
# ratios halloma / static floor (target: at most 1.5, new screens),
# halloma / static rule-keeping floor (target: at most 1.15) and halloma /
# shared floor, with their range, and the peak resident size of halloma and
# of the floors.

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: halloma_bench.sh BUILD_DIR [RUNS] [PAIRS]}
RUNS=${2:-1000}
PAIRS=${3:-7}
bench_tools "$BUILD" halloma
bench_root halloma-bench

mkdir -p "$ROOT/BBS/DISPLAY" "$ROOT/BBS/NODE1" "$ROOT/WORK"
printf 'C:\\BBS\r\nC:\\BBS\\NODE1\r\nF\r\n' > "$ROOT/WORK/HALLOMA.CFG"
printf '17\r\nJOHN DOE\r\n' > "$ROOT/BBS/NODE1/KESTRO.SYS"
clear_screens() { rm -f "$ROOT/BBS/DISPLAY/17."*; }
settle_tree

# The floor's bytes from one run of halloma, built into the two floors.
clear_screens
(cd "$ROOT/WORK" && "$PTYRUN" -o "$ROOT/console" "$HALLOMA" > /dev/null)
build_halloma_floors "$ROOT/BBS/DISPLAY/17" "$ROOT/console" "$ROOT"
mkdir "$ROOT/WELCOMES"
cp "$ROOT/BBS/DISPLAY/17."* "$ROOT/WELCOMES/"

# The floor leaves what halloma leaves.
clear_screens
(cd "$ROOT/WORK" && "$HALLOMA_FLOOR" > "$ROOT/floor.out")
diff -r -x kestro-doors.lock "$ROOT/BBS/DISPLAY" "$ROOT/WELCOMES" > /dev/null && cmp -s "$ROOT/floor.out" "$ROOT/console" || {
    echo "halloma_bench: the floor does not write what halloma writes" >&2
    exit 1
}

runs() { clear_screens; sync; (cd "$ROOT/WORK" && "$PTYRUN" -n "$RUNS" -o /dev/null "$@") | awk '{ print $1, $3 }'; }
run_halloma() { runs "$HALLOMA"; }
run_floor() { runs "$HALLOMA_FLOOR"; }
STATIC=${HALLOMA_FLOOR_STATIC:-$HALLOMA_FLOOR}
run_static() { runs "$STATIC"; }
run_rules() { runs "$STATIC" -r; }

# The rule-keeping floor leaves what halloma leaves too.
clear_screens
(cd "$ROOT/WORK" && "$STATIC" -r > "$ROOT/floor.out")
diff -r -x kestro-doors.lock "$ROOT/BBS/DISPLAY" "$ROOT/WELCOMES" > /dev/null || {
    echo "halloma_bench: the rule-keeping floor does not write what halloma writes" >&2
    exit 1
}

run_sides 1 run_halloma run_static run_rules run_floor > /dev/null
start_pairs "$ROOT/halloma" "$ROOT/static"
start_pairs "$ROOT/halloma" "$ROOT/rules"
start_pairs "$ROOT/halloma" "$ROOT/floor"
for side in halloma static rules floor; do : > "$ROOT/$side.kib"; done
i=1
while [ $i -le "$PAIRS" ]; do
    set -- $(run_sides $i run_halloma run_static run_rules run_floor)
    add_pair "$ROOT/halloma" "$ROOT/static" "$1" "$3"
    add_pair "$ROOT/halloma" "$ROOT/rules" "$1" "$5"
    add_pair "$ROOT/halloma" "$ROOT/floor" "$1" "$7"
    echo "$2" >> "$ROOT/halloma.kib"; echo "$4" >> "$ROOT/static.kib"
    echo "$6" >> "$ROOT/rules.kib"; echo "$8" >> "$ROOT/floor.kib"
    show_pair $i halloma "$1" "static floor" "$3"
    show_pair $i halloma "$1" "static rule-keeping floor" "$5"
    i=$((i + 1))
done

echo "halloma benchmark: $RUNS runs a side, $PAIRS pairs, output to /dev/null," \
    "$(fs_type "$ROOT") file system"
[ -n "$HALLOMA_FLOOR_STATIC" ] ||
    echo "    (no static C library here: the floors are linked with the shared one, as halloma is)"
report_pairs "$ROOT/halloma" "$ROOT/static" halloma "static floor" 1.5
report_ratio "$ROOT/halloma" "$ROOT/rules" halloma "static rule-keeping floor" 1.15
printf '    %-28s %s\n' "shared floor median:" "$(ms "$(median "$ROOT/floor.ns")")"
printf '    %-28s %s  (no target: not like for like)\n' "median ratio halloma/shared:" \
    "$(median_range "$ROOT/halloma-floor.ratio")"
printf '    %-28s halloma %s KiB, static floor %s KiB, rule-keeping %s KiB, shared floor %s KiB  (target: at most 4096 KiB)\n' \
    "peak resident size:" "$(largest "$ROOT/halloma.kib")" "$(largest "$ROOT/static.kib")" \
    "$(largest "$ROOT/rules.kib")" "$(largest "$ROOT/floor.kib")"
