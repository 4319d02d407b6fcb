#!/bin/sh
# wishly against its floor and against cat with the output on a terminal.
#
#   sh bench/pty_bench.sh BUILD_DIR [RECORDS] [PAIRS]
#
# For each size of RECORDS (default "10000 100000 1000000") it builds a host
# tree whose user file holds that many records, none born today, and times
# pair by pair after a warm-up, each on a fresh pseudo-terminal of 80x25 in
# a UTF-8 locale through bench/ptyrun, which reads the terminal as fast as
# it can and throws the bytes away:
#
#   wishly   the program
#   floor    bench/wishly_floor: the same reads of the user file and the
#            same comparison of each birth date, writing wishly's own
#            console bytes (taken down write by write from a run of wishly
#            on such a terminal by bench/capture.so) in the same pieces, each
#            once its scan has read as far as wishly had when it wrote it
#   rules    bench/wishly_floor -r: the same, keeping the README's rules for
#            the files it opens (no card is written here)
#   cat      `cat USERS.DAT`
#
# and, where tmux is installed, wishly and the floor in a tmux pane of 80x25
# (a server of its own, ended at the exit), each timed from inside the pane
# by ptyrun with its output on the pane's terminal. The order of the sides
# turns round from one pair to the next. Prints the median of each side,
# the bytes each sent, and the median of the per-pair ratios with their
# range: wishly / floor (target: at most 1.15 on a terminal and in a pane),
# wishly / rule-keeping floor (at most 1.15) and wishly / cat (at most 1.5).

set -eu
. "$(dirname "$0")/lib.sh"

BUILD=${1:?usage: pty_bench.sh BUILD_DIR [RECORDS] [PAIRS]}
SIZES=${2:-10000 100000 1000000}
PAIRS=${3:-11}
bench_tools "$BUILD" wishly mkhost
build_floor "$BUILD" wishly_floor
build_bench_program "$BUILD" capture capture.so -shared -fPIC -ldl
CAPTURE=$BENCH_BIN/capture.so
bench_root pty-bench
# The sysop's terminal is a UTF-8 one: every byte of the console goes out
# as its glyph.
LC_ALL=C.UTF-8
export LC_ALL
DISPLAY=$ROOT/BBS/DISPLAY
mkdir -p "$ROOT/BBS/MWORK" "$DISPLAY" "$ROOT/WORK"
printf 'C:\\BBS\r\nF\r\n' > "$ROOT/WORK/WISHLY.CFG"
USERS=$ROOT/BBS/MWORK/USERS.DAT
settle_tree
# No user is born today: the floor has no card to write.
for ext in BBS ANS RIP; do : > "$ROOT/CARD.$ext"; done

# A tmux server of this run's own, its socket in ROOT, with one session of
# 80x25 that holds it.
PANES=
if command -v tmux > /dev/null 2>&1; then
    PANES=yes
    TMUX_SOCKET=$ROOT/tmux
    tm() { tmux -S "$TMUX_SOCKET" -f /dev/null "$@"; }
    trap 'tm kill-server 2> /dev/null || true; rm -rf "$ROOT"' EXIT INT TERM
    (cd "$ROOT" && tm new-session -d -s bench -x 80 -y 25 "sleep 86400")
fi

# "NANOSECONDS BYTES" of one command on a fresh pseudo-terminal, run from
# the working directory.
on_pty() { (cd "$ROOT/WORK" && pty_ns "$@"); }
# "NANOSECONDS 0" of one command in a new tmux window, timed from inside
# it with its output on the pane's terminal.
in_pane() {
    rm -f "$ROOT/pane.out"
    tm new-window -d -t bench "cd '$ROOT/WORK' && '$PTYRUN' -o /dev/tty $* > '$ROOT/pane.out';
        tmux -S '$TMUX_SOCKET' wait-for -S ran"
    tm wait-for ran
    awk '{ print $1, $2 }' "$ROOT/pane.out"
}

floor_args() { echo "'$WISHLY_FLOOR' $1 '$USERS' '$ROOT/CARD' '$DISPLAY' -p '$ROOT/paced'"; }
run_wishly() { on_pty "$WISHLY"; }
run_floor() { on_pty "$WISHLY_FLOOR" "$USERS" "$ROOT/CARD" "$DISPLAY" -p "$ROOT/paced"; }
run_rules() { on_pty "$WISHLY_FLOOR" -r "$USERS" "$ROOT/CARD" "$DISPLAY" -p "$ROOT/paced"; }
run_cat() { on_pty cat "$USERS"; }
pane_wishly() { in_pane "'$WISHLY'"; }
pane_floor() { in_pane "$(floor_args "")"; }
pane_rules() { in_pane "$(floor_args -r)"; }

for RECORDS in $SIZES; do
    "$MKHOST" users "$USERS" --count "$RECORDS"
    # wishly's own writes, as the floor writes them again.
    (cd "$ROOT/WORK" && "$PTYRUN" env LD_PRELOAD="$CAPTURE" BENCH_CAPTURE="$ROOT/paced" \
        "$WISHLY" > /dev/null)
    [ -s "$ROOT/paced" ] || {
        echo "pty_bench: the writes of wishly could not be taken down" >&2
        exit 1
    }
    sides="run_wishly run_floor run_cat run_rules"
    [ -z "$PANES" ] || sides="$sides pane_wishly pane_floor pane_rules"
    # Warm-up: the file into the page cache, the programs into memory.
    run_sides 1 $sides > /dev/null
    run_sides 2 $sides > /dev/null

    start_pairs "$ROOT/wishly" "$ROOT/floor"
    start_pairs "$ROOT/wishly" "$ROOT/cat"
    start_pairs "$ROOT/pane-wishly" "$ROOT/pane-floor"
    start_pairs "$ROOT/wishly" "$ROOT/rules"
    start_pairs "$ROOT/pane-wishly" "$ROOT/pane-rules"
    i=1
    while [ $i -le "$PAIRS" ]; do
        set -- $(run_sides $i $sides)
        add_pair "$ROOT/wishly" "$ROOT/floor" "$1" "$3"
        echo "$5" >> "$ROOT/cat.ns"
        ratio "$1" "$5" >> "$ROOT/wishly-cat.ratio"
        WISHLY_BYTES=$2 FLOOR_BYTES=$4 CAT_BYTES=$6
        add_pair "$ROOT/wishly" "$ROOT/rules" "$1" "$7"
        if [ -n "$PANES" ]; then
            w=$9
            shift 10
            add_pair "$ROOT/pane-wishly" "$ROOT/pane-floor" "$w" "$1"
            add_pair "$ROOT/pane-wishly" "$ROOT/pane-rules" "$w" "$3"
        fi
        i=$((i + 1))
    done

    echo "pty benchmark: $RECORDS records ($(($(wc -c < "$USERS") / 1048576)) MiB), no user born" \
        "today, $PAIRS pairs, $LC_ALL, $(fs_type "$ROOT") file system"
    echo "  on a pseudo-terminal; wishly sends $WISHLY_BYTES bytes, the floor $FLOOR_BYTES," \
        "cat $CAT_BYTES:"
    report_pairs "$ROOT/wishly" "$ROOT/floor" wishly floor 1.15
    report_ratio "$ROOT/wishly" "$ROOT/rules" wishly "rule-keeping floor" 1.15
    printf '    %-28s %s\n' "cat median:" "$(ms "$(median "$ROOT/cat.ns")")"
    printf '    %-28s %s  (target: at most 1.5)\n' "median ratio wishly/cat:" \
        "$(median_range "$ROOT/wishly-cat.ratio")"
    if [ -n "$PANES" ]; then
        echo "  in a tmux pane:"
        report_pairs "$ROOT/pane-wishly" "$ROOT/pane-floor" wishly floor 1.15
        report_ratio "$ROOT/pane-wishly" "$ROOT/pane-rules" wishly "rule-keeping floor" 1.15
    else
        echo "  (no tmux here: the pane is not measured; apt-get install tmux brings it)"
    fi
done
