# Helpers shared by the benchmarks; sourced, not run:
#
#   . "$(dirname "$0")/lib.sh"
#
# Every time is taken by bench/ptyrun, which forks the command, waits for it
# and reads the monotonic clock on either side: no date(1) process enters the
# figure, and both sides of a pair pay the same fork and exec.

# Sets WISHLY, MKHOST, ... to the programs NAME... of BUILD/bin, refusing to
# go on without one of them, and builds PTYRUN.
bench_tools() {
    build=$1
    shift
    for name in "$@"; do
        tool=$(cd "$build/bin" && pwd)/$name
        [ -x "$tool" ] || { echo "$(basename "$0"): $tool is not built" >&2; exit 1; }
        eval "$(echo "$name" | tr '[:lower:]' '[:upper:]')=\$tool"
    done
    build_ptyrun "$build"
}

# Makes ROOT a fresh directory under $TMPDIR (or /tmp) named after $1,
# removed at exit, and maps drive C: to it, with the console's colour left
# to the programs' own choice.
bench_root() {
    ROOT=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$ROOT"' EXIT INT TERM
    DOS_DRIVE_C=$ROOT
    export DOS_DRIVE_C
    unset NO_COLOR CLICOLOR_FORCE || true
}

# Waits until what the set-up wrote is as old as in a sysop's tree, whose
# configuration was not written the second before the run: the programs
# trust a directory's change stamp only once it is two seconds old.
settle_tree() { sleep 3; }

# The host C:\BBS, run from C:\WORK, with a user file USERS of $1 records,
# five of them born today.
wishly_host() {
    mkdir -p "$ROOT/BBS/MWORK" "$ROOT/BBS/DISPLAY" "$ROOT/WORK"
    printf 'C:\\BBS\r\nF\r\n' > "$ROOT/WORK/WISHLY.CFG"
    USERS=$ROOT/BBS/MWORK/USERS.DAT
    MATCH_EVERY=$(($1 / 5))
    [ "$MATCH_EVERY" -ge 1 ] || MATCH_EVERY=1
    "$MKHOST" users "$USERS" --count "$1" --match-every "$MATCH_EVERY"
}

# Removes every card of the host C:\BBS.
clear_cards() { rm -f "$ROOT/BBS/DISPLAY/"*; }

# Builds bench/$2.c into BUILD/bench/$3 with the compiler arguments that
# follow (when missing, older than its source or bench/floor.h, or
# BENCH_REBUILD is set) and sets BENCH_BIN to BUILD/bench.
build_bench_program() {
    src=$(cd "$(dirname "$0")" && pwd)/$2.c
    mkdir -p "$1/bench"
    BENCH_BIN=$(cd "$1/bench" && pwd)
    out=$BENCH_BIN/$3
    shift 3
    if [ -n "${BENCH_REBUILD:-}" ] || [ ! -e "$out" ] || [ "$src" -nt "$out" ] ||
        [ "$(dirname "$src")/floor.h" -nt "$out" ]; then
        ${CC:-cc} -O2 -Wall -o "$out" "$src" "$@" || {
            echo "$(basename "$0"): cannot build $out" >&2
            exit 1
        }
    fi
}

# Builds bench/ptyrun into BUILD/bench and sets PTYRUN to it.
build_ptyrun() {
    build_bench_program "$1" ptyrun ptyrun -lutil
    PTYRUN=$BENCH_BIN/ptyrun
}

# Builds the floor program bench/$2.c into BUILD/bench and sets the
# variable named by its name in capitals (WISHLY_FLOOR, ...) to it.
build_floor() {
    build_bench_program "$1" "$2" "$2"
    eval "$(echo "$2" | tr '[:lower:]' '[:upper:]')=\$BENCH_BIN/\$2"
}

# Builds bench/halloma_floor.c into directory $3 with the welcome halloma
# wrote into the new screens $1.BBS, .ANS and .RIP and its console output
# $2, as HALLOMA_FLOOR (the C library shared) and HALLOMA_FLOOR_STATIC
# (-static; empty where the C library has no static form).
build_halloma_floors() {
    for ext in BBS ANS RIP; do
        [ -s "$1.$ext" ] || { echo "$(basename "$0"): halloma did not write $1.$ext" >&2; exit 1; }
    done
    {
        c_bytes welcome_bbs "$1.BBS"
        c_bytes welcome_ans "$1.ANS"
        c_bytes welcome_rip "$1.RIP"
        c_bytes floor_console "$2"
        echo 'static const unsigned char *const floor_welcome[3] = {welcome_bbs, welcome_ans, welcome_rip};'
        printf 'static const size_t floor_welcome_length[3] = {%s, %s, %s};\n' \
            "$(wc -c < "$1.BBS")" "$(wc -c < "$1.ANS")" "$(wc -c < "$1.RIP")"
        printf 'static const size_t floor_console_length = %s;\n' "$(wc -c < "$2")"
    } > "$3/halloma_floor_data.h"
    src=$(cd "$(dirname "$0")" && pwd)/halloma_floor.c
    HALLOMA_FLOOR=$3/halloma_floor HALLOMA_FLOOR_STATIC=$3/halloma_floor_static
    ${CC:-cc} -O2 -Wall -I "$3" -o "$HALLOMA_FLOOR" "$src"
    ${CC:-cc} -O2 -Wall -static -I "$3" -o "$HALLOMA_FLOOR_STATIC" "$src" 2> /dev/null ||
        HALLOMA_FLOOR_STATIC=
}

# The bytes of file $2 as the C array $1.
c_bytes() {
    printf 'static const unsigned char %s[] = {' "$1"
    od -An -v -tu1 "$2" | awk '{ for (i = 1; i <= NF; i++) printf "%s,", $i }'
    printf '0};\n'
}

# Nanoseconds one command takes with its output to /dev/null.
time_ns() { "$PTYRUN" -o /dev/null "$@" | awk '{ print $1 }'; }

# "NANOSECONDS PEAK_KIB" of one command with its output to /dev/null.
time_peak() { "$PTYRUN" -o /dev/null "$@" | awk '{ print $1, $3 }'; }

# "NANOSECONDS BYTES" of one command run on a fresh pseudo-terminal.
pty_ns() { "$PTYRUN" "$@" | awk '{ print $1, $2 }'; }

# Peak resident size in KiB of one command with its output to /dev/null.
peak_kib() { "$PTYRUN" -o /dev/null "$@" | awk '{ print $3 }'; }

# Runs the functions named $2... for pair $1, in that order for an odd
# pair and the other way round for an even one, so that no side always
# goes first; prints what each printed, in the order named. Its own
# variables begin with rs_.
run_sides() {
    rs_pair=$1
    shift
    rs_k=1
    while [ $rs_k -le $# ]; do
        [ $((rs_pair % 2)) -eq 1 ] && rs_j=$rs_k || rs_j=$(($# + 1 - rs_k))
        eval "rs_fn=\${$rs_j}"
        eval "rs_side_$rs_j=\$($rs_fn)"
        rs_k=$((rs_k + 1))
    done
    rs_out=
    rs_k=1
    while [ $rs_k -le $# ]; do
        eval "rs_out=\"\$rs_out \$rs_side_$rs_k\""
        rs_k=$((rs_k + 1))
    done
    echo $rs_out
}

# The median of the numbers in a file, one a line.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# a / b to four places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", a / b }'; }

# Nanoseconds as milliseconds.
ms() { awk -v n="$1" 'BEGIN { printf "%.2f ms", n / 1e6 }'; }

# The file system type of a directory, as df reports it.
fs_type() { df -T "$1" | awk 'NR == 2 { print $2 }'; }

# Empties the files that collect the times of sides A and B (paths without
# an ending) and their ratios.
start_pairs() { : > "$1.ns"; : > "$2.ns"; : > "$1-${2##*/}.ratio"; }

# Records one pair: A took $3 ns and B $4 ns.
add_pair() {
    echo "$3" >> "$1.ns"
    echo "$4" >> "$2.ns"
    ratio "$3" "$4" >> "$1-${2##*/}.ratio"
}

# One line for pair $1: side A ($2) took $3 ns, side B ($4) $5 ns.
show_pair() {
    printf '    pair %d: %s %s  %s %s  ratio %s\n' "$1" "$2" "$(ms "$3")" "$4" "$(ms "$5")" \
        "$(ratio "$3" "$5")"
}

# The median of the numbers in a file and their range, "M (LO-HI)".
median_range() {
    sort -n "$1" | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f (%.2f-%.2f)\n", m, v[1], v[NR] }'
}

# Prints the median of sides A and B (labelled LABEL_A, LABEL_B) and of
# their pairwise ratios, with the range of the ratios, against the target.
report_pairs() {
    printf '    %-28s %s\n' "$3 median:" "$(ms "$(median "$1.ns")")"
    printf '    %-28s %s\n' "$4 median:" "$(ms "$(median "$2.ns")")"
    printf '    %-28s %s  (target: at most %s)\n' "median ratio $3/$4:" \
        "$(median_range "$1-${2##*/}.ratio")" "$5"
}

# One more line of report_pairs: the median of the pairwise ratios of side
# A ($1, labelled $3) to a second side B ($2, labelled $4), against $5.
report_ratio() {
    printf '    %-28s %s\n' "$4 median:" "$(ms "$(median "$2.ns")")"
    printf '    %-28s %s  (target: at most %s)\n' "median ratio $3/$4:" \
        "$(median_range "$1-${2##*/}.ratio")" "$5"
}

# The largest of the numbers in a file, one a line.
largest() { sort -n "$1" | tail -n 1; }
