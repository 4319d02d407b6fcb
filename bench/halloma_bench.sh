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
#                  where the C library has a static form (left out where it
#                  has none)
#
# The order of the sides turns round from one pair to the next. Prints the
# median of each side and of the per-pair ratios halloma / floor (target:
# at most 1.15) and halloma / static floor with their range, and the peak
# resident size of halloma and of the floors.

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

# The floor's bytes from one run of halloma, built into the two floors.
clear_screens
(cd "$ROOT/WORK" && "$PTYRUN" -o "$ROOT/console" "$HALLOMA" > /dev/null)
build_halloma_floors "$ROOT/BBS/DISPLAY/17" "$ROOT/console" "$ROOT"
mkdir "$ROOT/WELCOMES"
cp "$ROOT/BBS/DISPLAY/17."* "$ROOT/WELCOMES/"

# The floor leaves what halloma leaves.
clear_screens
(cd "$ROOT/WORK" && "$HALLOMA_FLOOR" > "$ROOT/floor.out")
diff -r "$ROOT/BBS/DISPLAY" "$ROOT/WELCOMES" > /dev/null && cmp -s "$ROOT/floor.out" "$ROOT/console" || {
    echo "halloma_bench: the floor does not write what halloma writes" >&2
    exit 1
}

runs() { clear_screens; sync; (cd "$ROOT/WORK" && "$PTYRUN" -n "$RUNS" -o /dev/null "$@") | awk '{ print $1, $3 }'; }
run_halloma() { runs "$HALLOMA"; }
run_floor() { runs "$HALLOMA_FLOOR"; }
run_static() { if [ -n "$HALLOMA_FLOOR_STATIC" ]; then runs "$HALLOMA_FLOOR_STATIC"; else echo 1 0; fi; }

run_sides 1 run_halloma run_floor run_static > /dev/null
start_pairs "$ROOT/halloma" "$ROOT/floor"
start_pairs "$ROOT/halloma" "$ROOT/static"
for side in halloma floor static; do : > "$ROOT/$side.kib"; done
i=1
while [ $i -le "$PAIRS" ]; do
    set -- $(run_sides $i run_halloma run_floor run_static)
    add_pair "$ROOT/halloma" "$ROOT/floor" "$1" "$3"
    echo "$5" >> "$ROOT/static.ns"
    ratio "$1" "$5" >> "$ROOT/halloma-static.ratio"
    echo "$2" >> "$ROOT/halloma.kib"; echo "$4" >> "$ROOT/floor.kib"; echo "$6" >> "$ROOT/static.kib"
    show_pair $i halloma "$1" floor "$3"
    i=$((i + 1))
done

echo "halloma benchmark: $RUNS runs a side, $PAIRS pairs, output to /dev/null," \
    "$(fs_type "$ROOT") file system"
report_pairs "$ROOT/halloma" "$ROOT/floor" halloma floor 1.15
if [ -n "$HALLOMA_FLOOR_STATIC" ]; then
    printf '    %-28s %s\n' "static floor median:" "$(ms "$(median "$ROOT/static.ns")")"
    printf '    %-28s %s  (no target)\n' "median ratio halloma/static:" \
        "$(median_range "$ROOT/halloma-static.ratio")"
else
    echo "    (no static C library here: the static floor is not measured)"
fi
printf '    %-28s halloma %s KiB, floor %s KiB, static floor %s KiB  (target: at most 4096 KiB)\n' \
    "peak resident size:" "$(largest "$ROOT/halloma.kib")" "$(largest "$ROOT/floor.kib")" \
    "$(largest "$ROOT/static.kib")"
