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

# Builds bench/ptyrun into BUILD/bench (when missing or older than its
# source) and sets PTYRUN to it.
build_ptyrun() {
    src=$(cd "$(dirname "$0")" && pwd)/ptyrun.c
    mkdir -p "$1/bench"
    PTYRUN=$(cd "$1/bench" && pwd)/ptyrun
    if [ ! -x "$PTYRUN" ] || [ "$src" -nt "$PTYRUN" ]; then
        ${CC:-cc} -O2 -o "$PTYRUN" "$src" -lutil || {
            echo "$(basename "$0"): cannot build $PTYRUN" >&2
            exit 1
        }
    fi
}

# Nanoseconds one command takes with its output to /dev/null.
time_ns() { "$PTYRUN" -o /dev/null "$@" | awk '{ print $1 }'; }

# "NANOSECONDS BYTES" of one command run on a fresh pseudo-terminal.
pty_ns() { "$PTYRUN" "$@" | awk '{ print $1, $2 }'; }

# Peak resident size in KiB of one command with its output to /dev/null.
peak_kib() { "$PTYRUN" -o /dev/null "$@" | awk '{ print $3 }'; }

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

# Prints the median of sides A and B (labelled LABEL_A, LABEL_B) and of
# their pairwise ratios against the target.
report_pairs() {
    printf '    %-28s %s\n' "$3 median:" "$(ms "$(median "$1.ns")")"
    printf '    %-28s %s\n' "$4 median:" "$(ms "$(median "$2.ns")")"
    printf '    %-28s %s  (target: at most %s)\n' "median ratio $3/$4:" \
        "$(median "$1-${2##*/}.ratio")" "$5"
}
